// rer_udarod <model> [lexicon]: tags standard input, one tokenized sentence per line, and
// writes one line of word/tag pairs per input line.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "common/output_buffer.h"
#include "common/standard_streams.h"
#include "common/tokenize.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon.h"

using tarsel::Decoder;
using tarsel::Lexicon;

namespace {

tarsel::OutputBuffer output(1);

// Looks at the start of the input for what is not plain tokenized text and warns once about
// each finding; the input is tagged as it is all the same.
class InputSniffer {
 public:
  void Look(std::string_view line, size_t number) {
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
      std::cerr << "WARNING: standard input begins with a UTF-8 byte-order mark, which stays in "
                   "its first token: remove it with sed '1s/^\\xEF\\xBB\\xBF//'\n";
    }
    if (!sawCarriageReturn_ && line.ends_with('\r')) {
      sawCarriageReturn_ = true;
      std::cerr << "WARNING: line " << number
                << " of standard input ends in a carriage return, which stays in its last "
                   "token: convert the file with dos2unix or tr -d '\\r'\n";
    }
    // A CRLF file is judged on its lines without the carriage return.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (formatLinesLeft_ == 0 || line.find_first_not_of(' ') == std::string_view::npos) return;
    if (LooksLikeCoNLLU(line)) {
      std::cerr << "WARNING: standard input looks like CoNLL-U: the tagger reads one tokenized "
                   "sentence per line\n";
      formatLinesLeft_ = 0;
      return;
    }
    // A tagged corpus shows itself on its first line; a CoNLL-U file may open with other
    // comments before its first sentence's.
    if (formatLinesLeft_ == kFormatLines && LooksTagged(line)) {
      std::cerr << "WARNING: standard input looks tagged already (word/tag): give the words "
                   "alone\n";
      formatLinesLeft_ = 0;
      return;
    }
    --formatLinesLeft_;
  }

 private:
  static constexpr int kFormatLines = 5;

  // "# sent_id" or "# text" comments, or a word line: ten tab-separated fields, the first
  // an index ("1", "1-2", "1.1").
  static bool LooksLikeCoNLLU(std::string_view line) {
    for (std::string_view comment : {"# sent_id", "# text"}) {
      if (!line.starts_with(comment)) continue;
      const char next = line.size() > comment.size() ? line[comment.size()] : ' ';
      if (next == ' ' || next == '=') return true;
    }
    size_t fields = 1;
    for (char c : line) fields += c == '\t';
    if (fields != 10) return false;
    const std::string_view first = line.substr(0, line.find('\t'));
    return !first.empty() && first[0] >= '0' && first[0] <= '9' &&
           first.find_first_not_of("0123456789-.") == std::string_view::npos;
  }

  // Every token ends in "/" and a tag: no lower-case letter, and either beginning with an
  // upper-case letter or made of punctuation alone ("./.", ",/,"); one tag at least has a letter.
  static bool LooksTagged(std::string_view line) {
    bool letter = false;
    size_t begin = 0;
    while (begin < line.size()) {
      if (line[begin] == ' ') {
        ++begin;
        continue;
      }
      size_t end = line.find(' ', begin);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view token = line.substr(begin, end - begin);
      begin = end;
      const size_t slash = token.rfind('/');
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == token.size()) return false;
      const std::string_view tag = token.substr(slash + 1);
      const bool upper = tag[0] >= 'A' && tag[0] <= 'Z';
      for (char c : tag) {
        const bool punctuation =
            c > ' ' && c < 0x7f && !std::isalnum(static_cast<unsigned char>(c));
        const bool allowed = upper ? (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                         punctuation
                                   : punctuation;
        if (!allowed) return false;
      }
      letter = letter || upper;
    }
    return letter;
  }

  bool sawCarriageReturn_ = false;
  int formatLinesLeft_ = kFormatLines;
};

}  // namespace

[[noreturn]] void usage(const char* program) {
  std::cerr << "usage: " << program << " <model> [lexicon]\n";
  std::exit(1);
}

// Writes the tagged sentence, or "\n" alone when the decoder gave up on it (false then).
bool tag_sentence(Decoder& decoder, Lexicon* lexicon, const std::vector<std::string_view>& words) {
  // Kept across sentences, so that tagging stops allocating once it has seen a long one.
  static std::vector<int> labels;
  const bool tagged = decoder.decodeTokens(words, lexicon, labels);
  if (tagged) {
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) output.Append(' ');
      output.Append(words[i]);
      output.Append('/');
      output.Append(decoder.model.labels[labels[i]]);
    }
  }
  output.Append('\n');
  return tagged;
}

// What the command is doing, for the out-of-memory message.
enum class Stage { kStarting, kLoadingModel, kLoadingLexicon, kTagging };
Stage stage = Stage::kStarting;
size_t lineNumber = 0;
// Outside run(), so that the message after an unwound run can still name them.
std::string modelPath;
std::string lexiconPath;

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") usage(argv[0]);
    if (modelPath.empty()) {
      modelPath = arg;
    } else if (lexiconPath.empty()) {
      lexiconPath = arg;
    } else {
      usage(argv[0]);
    }
  }
  if (modelPath.empty()) usage(argv[0]);

  stage = Stage::kLoadingModel;
  Decoder decoder(modelPath);
  if (!decoder.model.loaded) return 1;
  if (decoder.model.labelCount() == 0) {
    std::cerr << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return 1;
  }
  Lexicon* lexicon = nullptr;
  if (!lexiconPath.empty()) {
    stage = Stage::kLoadingLexicon;
    lexicon = new tarsel::BinaryLexicon(lexiconPath, &decoder.tagset);
    if (!lexicon->loaded) {
      delete lexicon;
      return 1;
    }
  }

  // Flush before waiting for input, so that a peer sending one sentence gets its tags.
  tarsel::LineReader input(0, [] { output.Flush(); });
  std::vector<std::string_view> tokens;
  std::string_view line;
  InputSniffer sniffer;
  stage = Stage::kTagging;
  // A sentence the decoder gives up on has its empty line and its message; the rest is
  // tagged, and the status tells that not all of it was.
  int status = 0;
  while (output.error() == 0 && input.Next(line)) {
    sniffer.Look(line, ++lineNumber);
    tarsel::Tokenize(line, tokens, " ");
    if (!decoder.backPointersFit(tokens.size(), lineNumber)) {
      output.Append('\n');
      status = 1;
    } else if (!tag_sentence(decoder, lexicon, tokens)) {
      status = 1;
    }
  }
  if (input.error() != 0) {
    std::cerr << "ERROR: could not read standard input: " << std::strerror(input.error()) << "\n";
    status = 1;
  }
  if (!output.Flush()) {
    std::cerr << "ERROR: could not write standard output: " << std::strerror(output.error())
              << "\n";
    status = 1;
  }
  delete lexicon;
  return status;
}

int main(int argc, char** argv) {
  if (!tarsel::StandardStreamsOpen("run rer_udarod with its sentences on standard input and "
                                   "standard output open for the tags")) {
    return 1;
  }
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // What was tagged before is written; the line being tagged is lost.
    output.Flush();
    std::cerr << "ERROR: out of memory";
    switch (stage) {
      case Stage::kStarting:
        break;
      case Stage::kLoadingModel:
        std::cerr << " while loading crf model \"" << modelPath << "\"";
        break;
      case Stage::kLoadingLexicon:
        std::cerr << " while loading crf lexicon \"" << lexiconPath << "\"";
        break;
      case Stage::kTagging:
        std::cerr << " while tagging line " << lineNumber << " of standard input";
        break;
    }
    std::cerr << "\n";
    return 1;
  }
}
