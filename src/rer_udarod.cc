// rer_udarod <model> [lexicon]: tags standard input, one tokenized sentence per line, and
// writes one line of word/tag pairs per input line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_sniffer.h"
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
  tarsel::InputSniffer sniffer;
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
