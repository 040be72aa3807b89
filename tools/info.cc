// rer_udarod-tool info FILE: what a model file or a binary lexicon holds, without tagging.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "binary_model/binary_model.h"
#include "binary_model/binary_model_file.h"
#include "common/file_trailer.h"
#include "common/little_endian.h"
#include "common/model_names.h"
#include "lexicon/binary_lexicon.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

std::string Fill(uint64_t used, uint32_t slots) {
  char fill[32];
  std::snprintf(fill, sizeof fill, "%.3f",
                slots == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(slots));
  return fill;
}

// The lines every binary table gets: its size, its fill, the longest run of full slots (what
// a lookup of an absent key may read) and the file's trailer.
void PrintTable(uint32_t slots, uint64_t used, const ProbeRuns& runs, const FileTrailer& trailer) {
  std::cout << "slots: " << slots << "\n"
            << "entries: " << used << "\n"
            << "fill: " << Fill(used, slots) << "\n"
            << "longest run: " << runs.longest
            << (slots > 0 && !runs.hasEmpty ? " (no empty slot)" : "") << "\n"
            << "trailer: ";
  switch (trailer.state) {
    case TrailerState::kValid: std::cout << "version " << trailer.version << "\n"; return;
    case TrailerState::kAbsent: std::cout << "none\n"; return;
    case TrailerState::kDamaged: std::cout << "damaged, ignored\n"; return;
    case TrailerState::kInData: std::cout << "inside the data, ignored\n"; return;
  }
}

long long FileBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Whether the file's first bytes are a binary lexicon's; false, silently, where it cannot be
// read: the model's load says why.
bool StartsWithLexiconMagic(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[4] = {};
  return in.read(reinterpret_cast<char*>(magic), sizeof magic) &&
         ReadLE32(magic) == kBinaryLexiconMagic;
}

// A binary lexicon, read as it stands (no model to check it against).
int LexiconInfo(const std::string& path) {
  std::unique_ptr<BinaryLexicon> loaded;
  const Status status = BinaryLexicon::Load(path, nullptr, loaded);
  std::cerr << status.Text();
  if (!status.Ok()) return 1;
  const BinaryLexicon& lexicon = *loaded;
  const uint32_t slots = lexicon.Header().slotCount;
  uint64_t used = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    used += WordSlotWordOffset(lexicon.SlotTable() + static_cast<size_t>(i) * kWordSlotSize) != 0;
  }
  std::cout << "form: binary lexicon\n"
            << "tags: " << lexicon.Header().tagCount << "\n";
  PrintTable(slots, used, lexicon.SlotRuns(), lexicon.Trailer());
  const uint32_t check =
      lexicon.Trailer().state == TrailerState::kValid
          ? ReadLE32(reinterpret_cast<const unsigned char*>(lexicon.Trailer().fields.data()) +
                     kTrailerLabelCheckAt)
          : 0;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", check);
  std::cout << "label check: "
            << (check == 0 ? std::string("none: a model of as many tags or more is not told apart")
                           : hex)
            << "\n"
            << "bytes: " << FileBytes(path) << "\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace

int InfoMain(std::span<char* const> args) {
  constexpr std::string_view kName = "info";
  if (WantsHelp(args)) return SubcommandUsage(kName, true);
  if (args.size() != 1 || (args[0][0] == '-' && args[0][1] != '\0')) {
    return SubcommandUsage(kName, false);
  }
  std::string path;
  if (!Tell(ModelInputPath(ModelFilePath(args[0]), path))) return 1;
  if (StartsWithLexiconMagic(path)) return LexiconInfo(path);
  BinaryModel model;
  const Status loaded = model.Load(path);
  std::cerr << loaded.Text();
  if (!loaded.Ok()) return 1;

  std::cout << "form: " << (model.IsBinary() ? "binary" : "text") << "\n"
            << "labels: " << model.LabelCount() << "\n"
            << "tags:";
  for (const std::string& label : model.Labels()) std::cout << " " << label;
  std::cout << "\n"
            << "templates: " << model.Templates().size() << "\n"
            << "clique: offset " << model.CliqueOffset() << ", size " << model.CliqueSize()
            << "\n";
  if (model.IsBinary()) {
    // Visiting every slot is fine here: info is not the tagger's load path.
    const uint32_t slots = model.SlotCount();
    uint64_t used = 0;
    for (uint32_t i = 0; i < slots; ++i) {
      used += SlotKeyOffset(model.FeatureSlots() + static_cast<size_t>(i) * kFeatureSlotSize) != 0;
    }
    PrintTable(slots, used, model.TableProbeRuns(), model.Trailer());
  } else {
    std::cout << "features: " << model.FeatureIds().size() << "\n"
              << "weights: " << model.Weights().size() << "\n";
  }
  std::cout << "cost-factor: " << model.CostFactor() << "\n";
  // What the load allocates beyond the mapping: the transition matrix, and a text model's
  // weights (its feature table besides).
  const uint64_t matrix = BinaryModel::TransitionBytes(model.LabelCount());
  std::cout << "memory: transition matrix " << matrix << " bytes";
  if (!model.IsBinary()) {
    std::cout << ", weights " << model.Weights().size() * sizeof(float) << " bytes";
  }
  std::cout << "\n";
  std::cout << "bytes: " << FileBytes(path) << "\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
