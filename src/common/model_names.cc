#include "common/model_names.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsel {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The folder of the running executable's models: ../share/rer_udarod/models beside it, as
// `cmake --install` lays them out; empty where /proc/self/exe cannot be read.
std::string BesideExecutable() {
  char target[4096];
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string executable(target, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return "";
  return executable.substr(0, slash) + "/../share/rer_udarod/models";
}

// The name NAME.bin is found by in `folder`: the catalogue's entry that has `model` as its
// name or an alias, else `model` itself.
std::string CanonicalName(const std::string& folder, const std::string& model) {
  for (const CatalogueEntry& entry : ReadCatalogue(folder)) {
    if (entry.name == model ||
        std::find(entry.aliases.begin(), entry.aliases.end(), model) != entry.aliases.end()) {
      return entry.name;
    }
  }
  return model;
}

}  // namespace

std::vector<CatalogueEntry> ReadCatalogue(const std::string& folder) {
  std::vector<CatalogueEntry> entries;
  std::ifstream in(folder + "/catalogue.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() < 7 || fields[0].empty()) continue;
    CatalogueEntry entry;
    entry.name = fields[0];
    // Fields 3 on, in the catalogue's order; from the 8th on, "-" says unknown.
    std::string* const texts[] = {&entry.language,       &entry.tagset,       &entry.accuracy,
                                  &entry.license,        &entry.attribution,  &entry.treebank,
                                  &entry.script,         &entry.trainWords,   &entry.devAccuracy,
                                  &entry.testAccuracy,   &entry.unknownAccuracy,
                                  &entry.wordsPerSecond};
    for (size_t i = 2; i < fields.size() && i - 2 < std::size(texts); ++i) {
      if (i < 7 || fields[i] != "-") *texts[i - 2] = fields[i];
    }
    if (fields[1] != "-") {
      for (const std::string& alias : Split(fields[1], ',')) {
        if (!alias.empty()) entry.aliases.push_back(alias);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> ModelFolders() {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  };
  if (const char* listed = std::getenv("RER_UDAROD_MODELS")) {
    for (const std::string& folder : Split(listed, ':')) add(folder);
  }
  add(BesideExecutable());
  add(RER_UDAROD_INSTALLED_MODELS);
  add(RER_UDAROD_SOURCE_MODELS);
  return folders;
}

std::string ModelFilePath(const std::string& model) {
  if (model.empty() || model.find('/') != std::string::npos || IsFile(model)) return model;
  for (const std::string& folder : ModelFolders()) {
    std::string path = folder + "/" + CanonicalName(folder, model) + ".bin";
    if (IsFile(path)) return path;
  }
  return model;
}

std::string ModelLanguage(const std::string& model) {
  const std::string path = ModelFilePath(model);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  if (stem.empty()) return "";
  for (const CatalogueEntry& entry : ReadCatalogue(folder.empty() ? "/" : folder)) {
    if (entry.name == stem) return entry.language;
  }
  return "";
}

}  // namespace tarsel
