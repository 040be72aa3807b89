// rer_udarod-tool compile-lexicon LEXICON MODEL OUT: the binary form of a text lexicon,
// which the tagger maps instead of parsing, for the tag set of MODEL.

#include "compile_lexicon.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "atomic_file.h"
#include "binary_lexicon_writer.h"
#include "common/file_descriptor.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon_file.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

constexpr std::string_view kName = "compile-lexicon";

// All of the text lexicon at `path`, refusing a binary one.
Status ReadTextLexicon(const std::string& path, std::string& text) {
  if (!ReadInput(path, text)) {
    return Status::Error("ERROR: could not read lexicon \"" + path +
                         "\": " + std::strerror(errno));
  }
  if (text.size() >= 4 &&
      ReadLE32(reinterpret_cast<const unsigned char*>(text.data())) == kBinaryLexiconMagic) {
    return Status::Error("ERROR: compile-lexicon takes the text lexicon; \"" + path +
                         "\" is a binary lexicon");
  }
  return Status();
}

}  // namespace

ArgumentsRead ReadCompileLexiconArguments(std::span<char* const> args,
                                          CompileLexiconSettings& settings) {
  ArgumentsRead read;
  read.help = WantsHelp(args);
  if (read.help || args.size() != 3) return read;
  settings = {args[0], args[1], args[2]};
  read.run = true;
  return read;
}

Status CompileLexicon(const CompileLexiconSettings& settings, LexiconSummary& summary) {
  const std::string& lexiconPath = settings.lexiconPath;
  const std::string& modelPath = settings.modelPath;
  Status status = CheckOutput(settings.outPath, {lexiconPath, modelPath});
  // The lexicon first: it is cheap to read, and a model can take seconds to load.
  std::string text;
  std::string loadPath;
  if (!status.Ok() || !status.Add(ReadTextLexicon(lexiconPath, text)).Ok() ||
      !status.Add(ModelInputPath(modelPath, loadPath)).Ok()) {
    return status;
  }
  Decoder decoder;
  if (!status.Add(decoder.Load(loadPath)).Ok()) return status;
  const size_t labels = decoder.TaggingModel().LabelCount();
  if (labels == 0) return status.Fail("ERROR: model \"" + modelPath + "\" has no labels");

  std::vector<BinaryLexiconEntry> entries;
  if (!status.Add(EntriesFromTextLexicon(text, lexiconPath, decoder.Tagset(), entries,
                                         &summary.leftOut))
           .Ok()) {
    return status;
  }
  std::string bytes;
  std::string error;
  if (labels > static_cast<size_t>(INT32_MAX) ||
      !BuildBinaryLexicon(entries, static_cast<int32_t>(labels), bytes, error, std::nullopt,
                          TagSetCheck(decoder.Tagset()))) {
    if (error.empty()) error = std::to_string(labels) + " labels do not fit its header";
    return status.Fail("ERROR: cannot write a binary lexicon for \"" + lexiconPath +
                       "\": " + error);
  }
  if (!status.Add(WriteFileAtomically(settings.outPath, bytes)).Ok()) return status;
  summary.words = entries.size();
  summary.slots = BinaryLexiconHeader::Read(reinterpret_cast<const unsigned char*>(bytes.data()))
                      .slotCount;
  summary.tags = labels;
  summary.bytes = bytes.size();
  return status;
}

std::string CompileLexiconReport(const std::string& out, const LexiconSummary& summary) {
  return "wrote \"" + out + "\": " + std::to_string(summary.words) + " words (" +
         std::to_string(summary.leftOut) + " left out without a tag of the model), " +
         std::to_string(summary.slots) + " slots, " + std::to_string(summary.tags) + " tags, " +
         std::to_string(summary.bytes) + " bytes\n";
}

int CompileLexiconMain(std::span<char* const> args) {
  CompileLexiconSettings settings;
  const ArgumentsRead read = ReadCompileLexiconArguments(args, settings);
  if (!read.run) return RefuseArguments(kName, read);
  LexiconSummary summary;
  if (!Tell(CompileLexicon(settings, summary))) return 1;
  ReportStream(settings.outPath) << CompileLexiconReport(settings.outPath, summary);
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
