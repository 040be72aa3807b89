#pragma once

#include <fstream>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

#include "common/status.h"

namespace tarsel::tools {

// In every subcommand, "-" names standard input where an input is read and standard output
// where an output is written.
inline bool IsStandardStream(std::string_view path) { return path == "-"; }

// Refuses, before anything is read or written, an OUT that the write would destroy or that
// cannot be a file: the same file as one of `inputs` (same device and inode, through symbolic
// links; empty inputs are skipped), or a folder; and, as OneStandardInput(), "-" among the
// inputs twice. Failed with one message naming the paths.
Status CheckOutput(const std::string& out, std::initializer_list<std::string_view> inputs);

// Refuses two outputs that are one file, which would keep only what was written last: the
// same path, or paths that lead to one file through symbolic links or other spellings of its
// folder, whether the file exists yet or not. Failed with one message naming both.
Status DistinctOutputs(const std::string& first, const std::string& second);

// Refuses standard input ("-") given as more than one of `inputs`, since one stream cannot be
// read twice. Failed with one message.
Status OneStandardInput(std::initializer_list<std::string_view> inputs);

// For a command: writes the lines of `status` to standard error; whether it is Ok().
bool Tell(const Status& status);

// The folder that a write to `path` replaces a file in (that of its link's target), when the
// write renames a new file there: failed with one message when it cannot be written, so that
// the command can say so before its work rather than after. A device, a FIFO and "-" are
// written in place and pass.
Status CheckWritableFolder(const std::string& path);

// Where a subcommand reports what it wrote to OUT: standard error when OUT is standard
// output, so that the report never mixes with what was written.
std::ostream& ReportStream(const std::string& out);

// Standard input as an input: failed with "ERROR: could not read standard input: ..." when
// it is closed or a folder, which would otherwise read as empty.
Status CheckStandardInput();

// After reading standard input to its end: false after the same message on a read error.
bool FinishStandardInput();

// Flushes standard output: false after "ERROR: could not write standard output: ...".
bool FinishStandardOutput();

// All of `path` ("-": standard input) in `text`; false with errno set.
bool ReadInput(const std::string& path, std::string& text);

// The path to load the model input `path` from. The loaders map a model, so "-" becomes a
// path to standard input itself when it is a regular file, and otherwise to an in-memory file
// that holds all of it (open until the process ends). Failed with one message.
Status ModelInputPath(const std::string& path, std::string& loadPath);

// An input opened as a stream: the file, or standard input for "-".
class InputStream {
 public:
  // Failed with "ERROR: could not open "PATH": ..." (or the standard input message).
  Status Open(const std::string& path);
  std::istream& Stream() { return *stream_; }

 private:
  std::ifstream file_;
  std::istream* stream_ = nullptr;
};

}  // namespace tarsel::tools
