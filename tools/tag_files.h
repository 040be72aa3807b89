#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"

namespace tarsel::tools {

// The input files of `tag`, read in order as one stream, as `cat FILE... | tag` would give
// them, except that a file whose last line has no line end gets one: its last sentence is
// not run into the next file's first. "-" is standard input.
class InputFiles {
 public:
  InputFiles() = default;
  ~InputFiles();
  InputFiles(const InputFiles&) = delete;
  InputFiles& operator=(const InputFiles&) = delete;

  // Opens every one of `paths` before anything is read, so that a missing file stops the
  // command before it tags: a line for each file that cannot be read.
  Status Open(const std::vector<std::string>& paths);
  // Whether `path` names one of the opened files (the same file, by any name).
  bool Holds(const std::string& path) const;
  // The bytes the files hold, for the progress line; 0 when one is not a regular file.
  uint64_t Size() const;

  // The descriptor to read the stream from: the file itself when there is one, else a pipe
  // that a thread fills from the files in turn.
  int Start();
  // Stops filling the pipe, even when its reader stopped early; a read error's line.
  Status Finish();

 private:
  void Feed(int out);

  std::vector<std::string> paths_;
  std::vector<int> fds_;
  int pipeRead_ = -1;
  std::thread feeder_;
  std::atomic<bool> stop_{false};
  Status readStatus_;
};

// Opens `path` for tag's -o: created, or emptied when it exists; refused when it is one of
// `inputs` or the model or lexicon, which writing would destroy. -1 after the line.
int OpenOutput(const std::string& path, const InputFiles& inputs,
               const std::vector<std::string>& others, Status& status);

}  // namespace tarsel::tools
