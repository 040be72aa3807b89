#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `argv` (argv[0] is the program's path) with `input` on standard input and returns
// what it wrote and how it ended.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

// Path of a file in tests/data.
std::string DataPath(const std::string& name);

// A fresh empty folder for one test, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to `name` in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace testing_support
