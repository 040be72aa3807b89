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

void RawWriter::Write(std::string_view line, size_t lineNumber, TextOffset start,
                      const Tokenizer& tokenizer, size_t index, const int* tags, bool open) {
  const Tokenizer::Sentence& span = tokenizer.Sentences()[index];
  const Tokenizer::Token& first = tokenizer.Tokens()[span.firstToken];
  const Tokenizer::Token& last = tokenizer.Tokens()[span.firstToken + span.tokenCount - 1];
  const LineSentence sentence{line,  lineNumber, start,          tokenizer,
                              index, tags,       first.firstWord, last.firstWord + last.wordCount};
  if (index == 0) {
    byte_ = 0;
    codePoints_ = 0;
  }
  switch (format_) {
    case Format::kText:
      WriteText(sentence);
      break;
    case Format::kConllu:
      WriteConllu(sentence);
      break;
    case Format::kJson:
      WriteJson(sentence, open);
      break;
  }
}

std::string_view RawWriter::Tag(const LineSentence& sentence, size_t word) const {
  if (sentence.tags == nullptr) return "_";
  return (*labels_)[sentence.tags[word - sentence.firstWord]];
}

void RawWriter::WriteText(const LineSentence& sentence) {
  const auto& words = sentence.tokenizer.Words();
  for (size_t w = sentence.firstWord; w < sentence.endWord; ++w) {
    if (w > sentence.firstWord) output_.Append(' ');
    output_.Append(sentence.Text(words[w].begin, words[w].end));
    if (sentence.tags == nullptr) continue;
    output_.Append('/');
    output_.Append(Tag(sentence, w));
  }
  output_.Append('\n');
}

void RawWriter::WriteConllu(const LineSentence& sentence) {
  const Tokenizer::Sentence& span = sentence.tokenizer.Sentences()[sentence.index];
  const auto& tokens = sentence.tokenizer.Tokens();
  const auto& words = sentence.tokenizer.Words();
  if (sentence.index == 0) output_.Append("# newpar\n");
  output_.Append("# sent_id = ");
  Number(sentence.lineNumber);
  output_.Append('.');
  Number(sentence.index + 1);
  output_.Append("\n# text = ");
  // A comment is one line: each line end inside the sentence is a space, byte for byte.
  for (const char c : sentence.Text(tokens[span.firstToken].begin,
                                    tokens[span.firstToken + span.tokenCount - 1].end)) {
    output_.Append(c == '\n' || c == '\r' ? ' ' : c);
  }
  output_.Append('\n');
  for (size_t t = 0; t < span.tokenCount; ++t) {
    const Tokenizer::Token& token = tokens[span.firstToken + t];
    const bool spaceless = !token.spaceAfter && t + 1 < span.tokenCount;
    const size_t id = token.firstWord - sentence.firstWord + 1;
    if (token.wordCount > 1) {
      Number(id);
      output_.Append('-');
      Number(id + token.wordCount - 1);
      output_.Append('\t');
      output_.Append(sentence.Text(token.begin, token.end));
      output_.Append(spaceless ? "\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
                               : "\t_\t_\t_\t_\t_\t_\t_\t_\n");
    }
    for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
      Number(w - sentence.firstWord + 1);
      output_.Append('\t');
      output_.Append(sentence.Text(words[w].begin, words[w].end));
      output_.Append("\t_\t");
      output_.Append(column_ == ConlluColumn::kUpos ? Tag(sentence, w) : std::string_view("_"));
      output_.Append('\t');
      output_.Append(column_ == ConlluColumn::kXpos ? Tag(sentence, w) : std::string_view("_"));
      const bool lastWord = w + 1 == token.firstWord + token.wordCount;
      output_.Append(token.wordCount == 1 && lastWord && spaceless
                         ? "\t_\t_\t_\t_\tSpaceAfter=No\n"
                         : "\t_\t_\t_\t_\t_\n");
    }
  }
  output_.Append('\n');
}

void RawWriter::WriteJson(const LineSentence& sentence, bool open) {
  const Tokenizer::Sentence& span = sentence.tokenizer.Sentences()[sentence.index];
  const auto& tokens = sentence.tokenizer.Tokens();
  const auto& words = sentence.tokenizer.Words();
  output_.Append("{\"line\":");
  Number(sentence.lineNumber);
  output_.Append(",\"text\":");
  WriteJsonString(output_, sentence.Text(tokens[span.firstToken].begin,
                                      tokens[span.firstToken + span.tokenCount - 1].end));
  output_.Append(",\"tokens\":[");
  for (size_t t = 0; t < span.tokenCount; ++t) {
    if (t > 0) output_.Append(',');
    WriteJsonToken(sentence, tokens[span.firstToken + t]);
  }
  output_.Append("],\"words\":[");
  for (size_t w = sentence.firstWord; w < sentence.endWord; ++w) {
    if (w > sentence.firstWord) output_.Append(',');
    WriteJsonString(output_, sentence.Text(words[w].begin, words[w].end));
  }
  output_.Append(']');
  if (labels_ != nullptr) {
    output_.Append(",\"tags\":");
    if (sentence.tags == nullptr) {
      output_.Append("null");
    } else {
      output_.Append('[');
      for (size_t w = sentence.firstWord; w < sentence.endWord; ++w) {
        if (w > sentence.firstWord) output_.Append(',');
        WriteJsonString(output_, Tag(sentence, w));
      }
      output_.Append(']');
    }
  }
  if (!open) CloseJson();
}

void RawWriter::WriteJsonToken(const LineSentence& sentence, const Tokenizer::Token& token) {
  const auto& words = sentence.tokenizer.Words();
  output_.Append("{\"form\":");
  WriteJsonString(output_, sentence.Text(token.begin, token.end));
  output_.Append(",\"start\":");
  Number(sentence.start.codePoints + CodePoints(sentence.line, token.begin));
  output_.Append(",\"end\":");
  Number(sentence.start.codePoints + CodePoints(sentence.line, token.end));
  output_.Append(",\"start_byte\":");
  Number(sentence.start.bytes + token.begin);
  output_.Append(",\"end_byte\":");
  Number(sentence.start.bytes + token.end);
  output_.Append(token.spaceAfter ? ",\"space_after\":true" : ",\"space_after\":false");
  output_.Append(",\"words\":[");
  for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
    if (w > token.firstWord) output_.Append(',');
    WriteJsonString(output_, sentence.Text(words[w].begin, words[w].end));
  }
  output_.Append("]}");
}

}  // namespace tarsel
