// rer_udarod <model> [lexicon]: tags standard input, one tokenized sentence per line, and
// writes one line of word/tag pairs per input line.

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "common/output_buffer.h"
#include "common/standard_streams.h"
#include "tagging/stream_tagger.h"

namespace {

[[noreturn]] void Usage(const char* program) {
  std::cerr << "usage: " << program << " <model> [lexicon]\n";
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarsel::StandardStreamsOpen("run rer_udarod with its sentences on standard input and "
                                   "standard output open for the tags")) {
    return 1;
  }
  tarsel::SetUpCommandStreams();
  // Every argument is a path, whatever it begins with; -h or --help alone asks for the usage.
  std::string modelPath;
  std::string lexiconPath;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") Usage(argv[0]);
    if (modelPath.empty()) {
      modelPath = arg;
    } else if (lexiconPath.empty()) {
      lexiconPath = arg;
    } else {
      Usage(argv[0]);
    }
  }
  if (modelPath.empty()) Usage(argv[0]);

  tarsel::OutputBuffer output(1);
  tarsel::StreamTagger tagger;
  const tarsel::TagOptions options;
  try {
    if (!tagger.Load(modelPath, lexiconPath, options)) return 1;
    return tagger.Run(options, 0, output);
  } catch (const std::bad_alloc&) {
    // What was tagged before is written; the line being tagged is lost.
    output.Flush();
    std::cerr << tagger.OutOfMemoryMessage() << "\n";
    return 1;
  }
}
