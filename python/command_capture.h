// Runs one of rer_udarod-tool's commands inside the process with its standard output and
// error captured, so that Python gets the command's messages as values.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace rer_udarod_python {

struct CommandResult {
  int status = 0;
  std::string out;  // what the command wrote to standard output
  std::string err;  // its messages
};

using CommandMain = int (*)(std::span<char* const> args);

// Runs `main` with `args`. File descriptors 1 and 2 are the process's: while the command
// runs they go to pipes (and, with `echo`, on to where they went), so whatever else the
// process writes to them meanwhile is captured too. One command runs at a time.
CommandResult RunCommand(CommandMain main, const std::vector<std::string>& args, bool echo);

}  // namespace rer_udarod_python
