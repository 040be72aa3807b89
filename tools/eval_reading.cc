#include "eval_reading.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace tarsel::tools {

bool CountedCorpus::open(const std::string& path, train::CorpusFormat format) {
  path_ = path;
  file_ = std::make_unique<std::filebuf>();
  if (file_->open(path, std::ios::in | std::ios::binary) == nullptr) {
    std::cerr << "ERROR: could not open \"" << path << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  // A folder opens but reads as empty: say so rather than evaluate nothing.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::cerr << "ERROR: could not read \"" << path << "\": " << std::strerror(EISDIR) << "\n";
    return false;
  }
  counter_ = std::make_unique<LineCountingBuffer>(file_.get());
  stream_ = std::make_unique<std::istream>(counter_.get());
  reader_ = std::make_unique<train::CorpusReader>(*stream_, path, format, train::TagColumn::kUpos);
  return true;
}

}  // namespace tarsel::tools
