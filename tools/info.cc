// rer_udarod-tool info MODEL: what a model file holds, in either form, without tagging.

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "binary_model/binary_model.h"
#include "binary_model/binary_model_file.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

int InfoMain(std::span<char* const> args) {
  constexpr std::string_view kName = "info";
  if (WantsHelp(args)) return SubcommandUsage(kName, true);
  if (args.size() != 1 || (args[0][0] == '-' && args[0][1] != '\0')) {
    return SubcommandUsage(kName, false);
  }
  std::string path;
  BinaryModel model;
  if (!ModelInputPath(args[0], path) || !model.Load(path)) return 1;
  struct stat st;
  const long long bytes = stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;

  std::cout << "form: " << (model.binary ? "binary" : "text") << "\n"
            << "labels: " << model.labelCount() << "\n"
            << "templates: " << model.templates.size() << "\n"
            << "clique: offset " << model.cliqueOffset << ", size " << model.cliqueSize << "\n";
  if (model.binary) {
    // Visiting every slot is fine here: info is not the tagger's load path.
    const uint32_t slots = model.slotCount();
    uint64_t used = 0;
    for (uint32_t i = 0; i < slots; ++i) {
      used += SlotKeyOffset(model.featureTable + static_cast<size_t>(i) * kFeatureSlotSize) != 0;
    }
    char fill[32];
    std::snprintf(fill, sizeof fill, "%.3f",
                  slots == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(slots));
    std::cout << "slots: " << slots << "\n"
              << "entries: " << used << "\n"
              << "fill: " << fill << "\n";
  } else {
    std::cout << "features: " << model.featureIds.size() << "\n"
              << "weights: " << model.weights.size() << "\n";
  }
  // What the load allocates beyond the mapping: the transition matrix, and a text model's
  // weights (its feature table besides).
  const uint64_t matrix = BinaryModel::TransitionBytes(model.labelCount());
  std::cout << "memory: transition matrix " << matrix << " bytes";
  if (!model.binary) std::cout << ", weights " << model.weights.size() * sizeof(float) << " bytes";
  std::cout << "\n";
  std::cout << "bytes: " << bytes << "\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
