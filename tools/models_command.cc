// rer_udarod-tool models [NAME]: the models that load by name, or the file NAME loads.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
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

using Row = std::vector<std::string>;

// The catalogued models whose files exist, each from the first folder that has it: those a
// name loads.
std::vector<Row> InstalledModels() {
  std::vector<Row> rows;
  std::vector<std::string> seen;
  for (const std::string& folder : ModelFolders()) {
    for (const CatalogueEntry& entry : ReadCatalogue(folder)) {
      const std::string file = folder + "/" + entry.name + ".bin";
      struct stat st;
      if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      bool shadowed = false;
      for (const std::string& name : seen) shadowed = shadowed || name == entry.name;
      if (shadowed) continue;
      seen.push_back(entry.name);
      rows.push_back({entry.name, entry.aliases.empty() ? "-" : Join(entry.aliases, ","),
                      entry.language, entry.tagset, entry.accuracy,
                      Size(static_cast<long long>(st.st_size)), entry.license, file});
    }
  }
  return rows;
}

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
  if (args.size() > 1 || (args.size() == 1 && args[0][0] == '-')) {
    return SubcommandUsage(kName, false);
  }
  if (args.size() == 1) {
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
  std::vector<Row> rows = InstalledModels();
  if (rows.empty()) std::cerr << "WARNING: no models in " << Searched() << "\n";
  rows.insert(rows.begin(), {"NAME", "ALIASES", "LANGUAGE", "TAGS", "ACCURACY", "SIZE",
                             "LICENSE", "FILE"});
  PrintTable(rows);
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
