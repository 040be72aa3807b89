// rer_udarod-tool compile-lexicon LEXICON MODEL OUT: the binary form of a text lexicon,
// which the tagger maps instead of parsing, for the tag set of MODEL.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>

#include "atomic_file.h"
#include "binary_lexicon_writer.h"
#include "common/file_descriptor.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon_file.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

int CompileLexiconMain(std::span<char* const> args) {
  constexpr std::string_view kName = "compile-lexicon";
  if (WantsHelp(args)) return SubcommandUsage(kName, true);
  if (args.size() != 3) return SubcommandUsage(kName, false);
  const std::string lexiconPath = args[0];
  const std::string modelPath = args[1];
  const std::string outPath = args[2];
  if (!CheckOutput(outPath, {lexiconPath, modelPath})) return 1;

  // The lexicon first: it is cheap to read, and a model can take seconds to load.
  std::string text;
  if (!ReadInput(lexiconPath, text)) {
    std::cerr << "ERROR: could not read lexicon \"" << lexiconPath << "\": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  if (text.size() >= 4 &&
      ReadLE32(reinterpret_cast<const unsigned char*>(text.data())) == kBinaryLexiconMagic) {
    std::cerr << "ERROR: compile-lexicon takes the text lexicon; \"" << lexiconPath
              << "\" is a binary lexicon\n";
    return 1;
  }

  std::string loadPath;
  if (!ModelInputPath(modelPath, loadPath)) return 1;
  Decoder decoder;
  const Status loaded = decoder.Load(loadPath);
  std::cerr << loaded.Text();
  if (!loaded.Ok()) return 1;
  const size_t labels = decoder.TaggingModel().LabelCount();
  if (labels == 0) {
    std::cerr << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return 1;
  }

  std::vector<BinaryLexiconEntry> entries;
  size_t leftOut = 0;
  if (!EntriesFromTextLexicon(text, lexiconPath, decoder.Tagset(), entries, &leftOut)) return 1;
  std::string bytes;
  std::string error;
  if (labels > static_cast<size_t>(INT32_MAX) ||
      !BuildBinaryLexicon(entries, static_cast<int32_t>(labels), bytes, error, std::nullopt,
                          TagSetCheck(decoder.Tagset()))) {
    if (error.empty()) error = std::to_string(labels) + " labels do not fit its header";
    std::cerr << "ERROR: cannot write a binary lexicon for \"" << lexiconPath << "\": " << error
              << "\n";
    return 1;
  }
  if (!WriteFileAtomically(outPath, bytes)) return 1;
  const BinaryLexiconHeader header =
      BinaryLexiconHeader::Read(reinterpret_cast<const unsigned char*>(bytes.data()));
  std::ostream& reportOut = ReportStream(outPath);
  reportOut << "wrote \"" << outPath << "\": " << entries.size() << " words (" << leftOut
            << " left out without a tag of the model), " << header.slotCount << " slots, "
            << labels << " tags, " << bytes.size() << " bytes\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
