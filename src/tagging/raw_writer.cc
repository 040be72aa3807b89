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
  const Tokenizer::Token& first = tokenizer.tokens()[sentence.firstToken];
  const Tokenizer::Token& last = tokenizer.tokens()[sentence.firstToken + sentence.tokenCount - 1];
  const LineSentence piece{line, lineNumber, tokenizer, index, tags, first.firstWord,
                    last.firstWord + last.wordCount};
  if (index == 0) {
    byte_ = 0;
    codePoints_ = 0;
  }
  switch (format_) {
    case Format::kText:
      WriteText(piece);
      break;
    case Format::kConllu:
      WriteConllu(piece);
      break;
    case Format::kJson:
      WriteJson(piece);
      break;
  }
}

std::string_view RawWriter::Tag(const LineSentence& sentence_, size_t word) const {
  return piece.tags == nullptr ? std::string_view("_")
                               : std::string_view((*labels_)[piece.tags[word - piece.firstWord]]);
}

void RawWriter::WriteText(const LineSentence& sentence_) {
  const auto& words = piece.tokenizer.words();
  for (size_t w = piece.firstWord; w < piece.endWord; ++w) {
    if (w > piece.firstWord) output_.Append(' ');
    output_.Append(piece.Text(words[w].begin, words[w].end));
    if (piece.tags == nullptr) continue;
    output_.Append('/');
    output_.Append(Tag(piece, w));
  }
  output_.Append('\n');
}

void RawWriter::WriteConllu(const LineSentence& sentence_) {
  const Tokenizer::Sentence& sentence = piece.tokenizer.sentences()[piece.index];
  const auto& tokens = piece.tokenizer.tokens();
  const auto& words = piece.tokenizer.words();
  if (piece.index == 0) output_.Append("# newpar\n");
  output_.Append("# sent_id = ");
  Number(piece.lineNumber);
  output_.Append('.');
  Number(piece.index + 1);
  output_.Append("\n# text = ");
  output_.Append(piece.Text(tokens[sentence.firstToken].begin,
                            tokens[sentence.firstToken + sentence.tokenCount - 1].end));
  output_.Append('\n');
  for (size_t t = 0; t < sentence.tokenCount; ++t) {
    const Tokenizer::Token& token = tokens[sentence.firstToken + t];
    const bool spaceless = !token.spaceAfter && t + 1 < sentence.tokenCount;
    const size_t id = token.firstWord - piece.firstWord + 1;
    if (token.wordCount > 1) {
      Number(id);
      output_.Append('-');
      Number(id + token.wordCount - 1);
      output_.Append('\t');
      output_.Append(piece.Text(token.begin, token.end));
      output_.Append(spaceless ? "\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
                               : "\t_\t_\t_\t_\t_\t_\t_\t_\n");
    }
    for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
      Number(w - piece.firstWord + 1);
      output_.Append('\t');
      output_.Append(piece.Text(words[w].begin, words[w].end));
      output_.Append("\t_\t");
      output_.Append(column_ == ConlluColumn::kUpos ? Tag(piece, w) : std::string_view("_"));
      output_.Append('\t');
      output_.Append(column_ == ConlluColumn::kXpos ? Tag(piece, w) : std::string_view("_"));
      const bool lastWord = w + 1 == token.firstWord + token.wordCount;
      output_.Append(token.wordCount == 1 && lastWord && spaceless
                         ? "\t_\t_\t_\t_\tSpaceAfter=No\n"
                         : "\t_\t_\t_\t_\t_\n");
    }
  }
  output_.Append('\n');
}

void RawWriter::WriteJson(const LineSentence& sentence_) {
  const Tokenizer::Sentence& sentence = piece.tokenizer.sentences()[piece.index];
  const auto& tokens = piece.tokenizer.tokens();
  const auto& words = piece.tokenizer.words();
  output_.Append("{\"line\":");
  Number(piece.lineNumber);
  output_.Append(",\"text\":");
  WriteJsonString(output_, piece.Text(tokens[sentence.firstToken].begin,
                                      tokens[sentence.firstToken + sentence.tokenCount - 1].end));
  output_.Append(",\"tokens\":[");
  for (size_t t = 0; t < sentence.tokenCount; ++t) {
    if (t > 0) output_.Append(',');
    WriteJsonToken(piece, tokens[sentence.firstToken + t]);
  }
  output_.Append("],\"words\":[");
  for (size_t w = piece.firstWord; w < piece.endWord; ++w) {
    if (w > piece.firstWord) output_.Append(',');
    WriteJsonString(output_, piece.Text(words[w].begin, words[w].end));
  }
  output_.Append(']');
  if (labels_ != nullptr) {
    output_.Append(",\"tags\":");
    if (piece.tags == nullptr) {
      output_.Append("null");
    } else {
      output_.Append('[');
      for (size_t w = piece.firstWord; w < piece.endWord; ++w) {
        if (w > piece.firstWord) output_.Append(',');
        WriteJsonString(output_, Tag(piece, w));
      }
      output_.Append(']');
    }
  }
  output_.Append("}\n");
}

void RawWriter::WriteJsonToken(const LineSentence& sentence_, const Tokenizer::Token& token) {
  const auto& words = piece.tokenizer.words();
  output_.Append("{\"form\":");
  WriteJsonString(output_, piece.Text(token.begin, token.end));
  output_.Append(",\"start\":");
  Number(CodePoints(piece.line, token.begin));
  output_.Append(",\"end\":");
  Number(CodePoints(piece.line, token.end));
  output_.Append(",\"start_byte\":");
  Number(token.begin);
  output_.Append(",\"end_byte\":");
  Number(token.end);
  output_.Append(token.spaceAfter ? ",\"space_after\":true" : ",\"space_after\":false");
  output_.Append(",\"words\":[");
  for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
    if (w > token.firstWord) output_.Append(',');
    WriteJsonString(output_, piece.Text(words[w].begin, words[w].end));
  }
  output_.Append("]}");
}

}  // namespace tarsel
