#include "corpus/corpus_file.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsel::corpus {

bool CorpusFile::Open(const std::string& path, CorpusFormat format, TagColumn column) {
  if (path == "-") {
    struct stat info {};
    const int error = fstat(STDIN_FILENO, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error != 0) {
      std::cerr << "ERROR: could not read standard input: " << std::strerror(error) << "\n";
      return false;
    }
    reader_.emplace(std::cin, "standard input", format, column);
    return true;
  }
  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_.is_open()) {
    std::cerr << "ERROR: could not open \"" << path << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  // A folder opens but reads as empty: say so rather than read nothing.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::cerr << "ERROR: could not read \"" << path << "\": " << std::strerror(EISDIR) << "\n";
    return false;
  }
  reader_.emplace(file_, path, format, column);
  return true;
}

}  // namespace tarsel::corpus
