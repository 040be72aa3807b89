#include "tagging/raw_writer.h"

#include <charconv>

#include "common/utf8.h"
#include "tagging/sentence_writer.h"

namespace tarsel {

void RawWriter::Number(size_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  output_.Append(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

size_t RawWriter::CodePoints(std::string_view line, size_t byte) {
  if (byte < byte_) {
    byte_ = 0;
    codePoints_ = 0;
  }
  while (byte_ < byte) {
    const size_t length = Utf8Length(line.substr(byte_));
    byte_ += length == 0 ? 1 : length;
    ++codePoints_;
  }
  return codePoints_;
}

void RawWriter::Write(std::string_view line, size_t lineNumber, const Tokenizer& tokenizer,
                      size_t index, const int* tags) {
  const Tokenizer::Sentence& sentence = tokenizer.sentences()[index];
  const auto& tokens = tokenizer.tokens();
  const auto& words = tokenizer.words();
  const Tokenizer::Token& first = tokens[sentence.firstToken];
  const Tokenizer::Token& last = tokens[sentence.firstToken + sentence.tokenCount - 1];
  const size_t firstWord = first.firstWord;
  const auto text = [&](size_t begin, size_t end) { return line.substr(begin, end - begin); };
  const auto tag = [&](size_t word) -> std::string_view {
    return tags == nullptr ? std::string_view("_")
                           : std::string_view((*labels_)[tags[word - firstWord]]);
  };
  if (index == 0) {
    byte_ = 0;
    codePoints_ = 0;
  }
  switch (format_) {
    case Format::kText: {
      const size_t endWord = last.firstWord + last.wordCount;
      for (size_t w = firstWord; w < endWord; ++w) {
        if (w > firstWord) output_.Append(' ');
        output_.Append(text(words[w].begin, words[w].end));
        if (tags == nullptr) continue;
        output_.Append('/');
        output_.Append(tag(w));
      }
      output_.Append('\n');
      break;
    }
    case Format::kConllu: {
      if (index == 0) output_.Append("# newpar\n");
      output_.Append("# sent_id = ");
      Number(lineNumber);
      output_.Append('.');
      Number(index + 1);
      output_.Append("\n# text = ");
      output_.Append(text(first.begin, last.end));
      output_.Append('\n');
      for (size_t t = 0; t < sentence.tokenCount; ++t) {
        const Tokenizer::Token& token = tokens[sentence.firstToken + t];
        const bool spaceless = !token.spaceAfter && t + 1 < sentence.tokenCount;
        const size_t id = token.firstWord - firstWord + 1;
        if (token.wordCount > 1) {
          Number(id);
          output_.Append('-');
          Number(id + token.wordCount - 1);
          output_.Append('\t');
          output_.Append(text(token.begin, token.end));
          output_.Append(spaceless ? "\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
                                   : "\t_\t_\t_\t_\t_\t_\t_\t_\n");
        }
        for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
          Number(w - firstWord + 1);
          output_.Append('\t');
          output_.Append(text(words[w].begin, words[w].end));
          output_.Append("\t_\t");
          output_.Append(column_ == ConlluColumn::kUpos ? tag(w) : std::string_view("_"));
          output_.Append('\t');
          output_.Append(column_ == ConlluColumn::kXpos ? tag(w) : std::string_view("_"));
          const bool lastWord = w + 1 == token.firstWord + token.wordCount;
          output_.Append(token.wordCount == 1 && lastWord && spaceless
                             ? "\t_\t_\t_\t_\tSpaceAfter=No\n"
                             : "\t_\t_\t_\t_\t_\n");
        }
      }
      output_.Append('\n');
      break;
    }
    case Format::kJson: {
      output_.Append("{\"line\":");
      Number(lineNumber);
      output_.Append(",\"text\":");
      WriteJsonString(output_, text(first.begin, last.end));
      output_.Append(",\"tokens\":[");
      for (size_t t = 0; t < sentence.tokenCount; ++t) {
        const Tokenizer::Token& token = tokens[sentence.firstToken + t];
        if (t > 0) output_.Append(',');
        output_.Append("{\"form\":");
        WriteJsonString(output_, text(token.begin, token.end));
        output_.Append(",\"start\":");
        Number(CodePoints(line, token.begin));
        output_.Append(",\"end\":");
        Number(CodePoints(line, token.end));
        output_.Append(",\"start_byte\":");
        Number(token.begin);
        output_.Append(",\"end_byte\":");
        Number(token.end);
        output_.Append(token.spaceAfter ? ",\"space_after\":true" : ",\"space_after\":false");
        output_.Append(",\"words\":[");
        for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
          if (w > token.firstWord) output_.Append(',');
          WriteJsonString(output_, text(words[w].begin, words[w].end));
        }
        output_.Append("]}");
      }
      output_.Append("],\"words\":[");
      const size_t endWord = last.firstWord + last.wordCount;
      for (size_t w = firstWord; w < endWord; ++w) {
        if (w > firstWord) output_.Append(',');
        WriteJsonString(output_, text(words[w].begin, words[w].end));
      }
      output_.Append(']');
      if (labels_ != nullptr) {
        output_.Append(",\"tags\":");
        if (tags == nullptr) {
          output_.Append("null");
        } else {
          output_.Append('[');
          for (size_t w = firstWord; w < endWord; ++w) {
            if (w > firstWord) output_.Append(',');
            WriteJsonString(output_, tag(w));
          }
          output_.Append(']');
        }
      }
      output_.Append("}\n");
      break;
    }
  }
}

}  // namespace tarsel
