// rer_udarod-tool models [--long|NAME]: the models that load by name (--long: with every
// field of the catalogue), or the file NAME loads.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <vector>

#include "common/model_names.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

// A file's size as people read it: bytes, kB or MB (of 1,000).
std::string Size(long long bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%lld B", bytes);
  } else if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// A catalogued model whose file exists, from the first folder that has it: one a name loads.
struct Installed {
  CatalogueEntry entry;
  std::string file;
  long long bytes;
};

std::vector<Installed> InstalledModels() {
  std::vector<Installed> models;
  for (const std::string& folder : ModelFolders()) {
    for (CatalogueEntry& entry : ReadCatalogue(folder)) {
      std::string file = folder + "/" + entry.name + ".bin";
      struct stat st;
      if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      const auto same = [&](const Installed& model) { return model.entry.name == entry.name; };
      if (std::any_of(models.begin(), models.end(), same)) continue;
      models.push_back({std::move(entry), std::move(file), static_cast<long long>(st.st_size)});
    }
  }
  return models;
}

std::string Aliases(const CatalogueEntry& entry) {
  return entry.aliases.empty() ? "-" : Join(entry.aliases, ",");
}

using Row = std::vector<std::string>;

// The rows in columns two spaces apart, the last one unpadded.
void PrintTable(const std::vector<Row>& rows) {
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      line += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << line << row.back() << "\n";
  }
}

// Every field of each model, one block of "field: value" lines a model, "-" for what the
// catalogue does not know, the blocks a blank line apart.
void PrintBlocks(const std::vector<Installed>& models) {
  for (size_t i = 0; i < models.size(); ++i) {
    const CatalogueEntry& e = models[i].entry;
    const std::pair<const char*, std::string> fields[] = {
        {"aliases", Aliases(e)},
        {"language", e.language},
        {"script", e.script},
        {"tag set", e.tagset},
        {"treebank", e.treebank},
        {"train words", e.trainWords},
        {"accuracy", e.accuracy},
        {"dev accuracy", e.devAccuracy},
        {"test accuracy", e.testAccuracy},
        {"test words not in train", e.unknownAccuracy},
        {"words per second", e.wordsPerSecond},
        {"size", Size(models[i].bytes)},
        {"license", e.license},
        {"attribution", e.attribution},
        {"file", models[i].file},
    };
    std::cout << (i == 0 ? "" : "\n") << e.name << "\n";
    for (const auto& [field, value] : fields) {
      std::cout << "  " << field << ": " << (value.empty() ? "-" : value) << "\n";
    }
  }
}

std::string Searched() {
  std::string folders;
  for (const std::string& folder : ModelFolders()) {
    folders += (folders.empty() ? "\"" : ", \"") + folder + "\"";
  }
  return folders;
}

}  // namespace

int ModelsMain(std::span<char* const> args) {
  constexpr std::string_view kName = "models";
  if (WantsHelp(args)) return SubcommandUsage(kName, true);
  const bool asksLong = args.size() == 1 && std::string_view(args[0]) == "--long";
  if (args.size() > 1 || (args.size() == 1 && args[0][0] == '-' && !asksLong)) {
    return SubcommandUsage(kName, false);
  }
  if (args.size() == 1 && !asksLong) {
    const std::string path = ModelFilePath(args[0]);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      std::cerr << "ERROR: no model named \"" << args[0]
                << "\" (rer_udarod-tool models lists those that load by name)\n";
      return 1;
    }
    std::cout << path << "\n";
    return FinishStandardOutput() ? 0 : 1;
  }
  const std::vector<Installed> models = InstalledModels();
  if (models.empty()) std::cerr << "WARNING: no models in " << Searched() << "\n";
  if (asksLong) {
    PrintBlocks(models);
    return FinishStandardOutput() ? 0 : 1;
  }
  std::vector<Row> rows = {
      {"NAME", "ALIASES", "LANGUAGE", "TAGS", "ACCURACY", "SIZE", "LICENSE", "FILE"}};
  for (const Installed& m : models) {
    rows.push_back({m.entry.name, Aliases(m.entry), m.entry.language, m.entry.tagset,
                    m.entry.accuracy, Size(m.bytes), m.entry.license, m.file});
  }
  PrintTable(rows);
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
