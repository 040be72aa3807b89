// rer_udarod <model> [lexicon]: tags standard input, one tokenized sentence per line, and
// writes one line of word/tag pairs per input line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "common/output_buffer.h"
#include "common/tokenize.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon.h"

using tarsel::Decoder;
using tarsel::Lexicon;

namespace {

tarsel::OutputBuffer output(1);

}  // namespace

[[noreturn]] void usage(const char* program) {
  std::cerr << "usage: " << program << " <model> [lexicon]\n";
  std::exit(1);
}

// Writes the tagged sentence, or "\n" alone when the decoder gave up on it.
void tag_sentence(Decoder& decoder, Lexicon* lexicon, const std::vector<std::string_view>& words) {
  // Kept across sentences, so that tagging stops allocating once it has seen a long one.
  static std::vector<int> labels;
  if (decoder.decodeTokens(words, lexicon, labels)) {
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) output.Append(' ');
      output.Append(words[i]);
      output.Append('/');
      output.Append(decoder.model.labels[labels[i]]);
    }
  }
  output.Append('\n');
}

int main(int argc, char** argv) {
  std::string modelPath;
  std::string lexiconPath;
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

  Decoder decoder(modelPath);
  if (!decoder.model.loaded) return 1;
  if (decoder.model.labelCount() == 0) {
    std::cerr << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return 1;
  }
  Lexicon* lexicon = nullptr;
  if (!lexiconPath.empty()) {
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
  int status = 0;
  while (output.error() == 0 && input.Next(line)) {
    tarsel::Tokenize(line, tokens, " ");
    tag_sentence(decoder, lexicon, tokens);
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
