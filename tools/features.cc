// rer_udarod-tool features [--gold]: the tagger's twelve feature columns of every token read
// on standard input, as CRF++ training (with --gold) or test data that fit the tagger exactly.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/feature_rows.h"
#include "common/standard_streams.h"
#include "common/tokenize.h"
#include "corpus/corpus_reader.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

constexpr std::string_view kName = "features";
constexpr size_t kFlushAt = 1 << 16;

// CRF++ splits its columns at tabs and spaces and its lines at line breaks, so a token holding
// one of them would come back as other columns.
bool FitsCrfpp(std::string_view s) { return s.find_first_of("\t\r\n ") == std::string_view::npos; }

class Output {
 public:
  bool Flush() {
    if (!WriteWaiting(STDOUT_FILENO, text_)) return false;
    text_.clear();
    return true;
  }
  // One row per token, the gold tag (when given) as a 13th column, then a blank line.
  bool WriteSentence(const std::vector<std::string>& tokens, const std::vector<std::string>* tags) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      BuildFeatureRow(tokens[i], row_);
      for (size_t c = 0; c < row_.size(); ++c) {
        if (c > 0) text_ += '\t';
        text_ += row_[c];
      }
      if (tags != nullptr) {
        text_ += '\t';
        text_ += (*tags)[i];
      }
      text_ += '\n';
    }
    text_ += '\n';
    return text_.size() < kFlushAt || Flush();
  }

 private:
  std::string text_;
  std::vector<std::string> row_;
};

int WriteFailed() {
  std::cerr << "ERROR: could not write standard output: " << std::strerror(errno) << "\n";
  return 1;
}

int UnfitToken(size_t line, size_t token) {
  std::cerr << "ERROR: line " << line << " of standard input: token " << token
            << " holds a tab or a carriage return, which CRF++ would read as a column break\n";
  return 1;
}

}  // namespace

int FeaturesMain(std::span<char* const> args) {
  if (WantsHelp(args)) return SubcommandUsage(kName, true);
  bool gold = false;
  for (const char* arg : args) {
    if (std::string_view(arg) == "--gold" && !gold) {
      gold = true;
      continue;
    }
    return SubcommandUsage(kName, false);
  }
  if (!Tell(CheckStandardInput())) return 1;
  Output out;
  if (gold) {
    // The trainer's reader, so that the tokens and tags are those it would train on.
    corpus::CorpusReader reader(std::cin, "standard input", corpus::CorpusFormat::kWordTag,
                                corpus::TagColumn::kUpos);
    corpus::TaggedSentence sentence;
    corpus::CorpusReader::Result result;
    while ((result = reader.Next(sentence)) == corpus::CorpusReader::Result::kSentence) {
      for (size_t i = 0; i < sentence.words.size(); ++i) {
        if (!FitsCrfpp(sentence.words[i]) || !FitsCrfpp(sentence.tags[i])) {
          return UnfitToken(reader.Line(), i + 1);
        }
      }
      if (!out.WriteSentence(sentence.words, &sentence.tags)) return WriteFailed();
    }
    if (result == corpus::CorpusReader::Result::kError) {
      std::cerr << "ERROR: " << reader.Error() << "\n";
      return 1;
    }
  } else {
    // Tokens exactly as the tagger splits them: at spaces only.
    std::string line;
    std::vector<std::string> tokens;
    size_t number = 0;
    while (std::getline(std::cin, line)) {
      ++number;
      Tokenize(line, tokens, " ");
      if (tokens.empty()) continue;
      for (size_t i = 0; i < tokens.size(); ++i) {
        if (!FitsCrfpp(tokens[i])) return UnfitToken(number, i + 1);
      }
      if (!out.WriteSentence(tokens, nullptr)) return WriteFailed();
    }
  }
  if (!FinishStandardInput()) return 1;
  if (!out.Flush()) return WriteFailed();
  return 0;
}

}  // namespace tarsel::tools
