#include "plot_files.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "tool_paths.h"

namespace tarsel::tools {

bool CheckPlotPath(const std::string& path, std::initializer_list<std::string_view> inputs) {
  if (IsStandardStream(path) || path.empty()) {
    std::cerr << "ERROR: --plot wants a file to write the SVG picture to, not \"" << path
              << "\"\n";
    return false;
  }
  if (!CheckOutput(path, inputs)) return false;
  struct stat info {};
  // A device or a FIFO is written in place, so its folder need not be writable.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return true;
  std::string target;
  if (!FollowLinks(path, target)) {
    std::cerr << "ERROR: could not follow the symbolic link \"" << path
              << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    std::cerr << "ERROR: cannot write \"" << path << "\" into \"" << folder
              << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

}  // namespace tarsel::tools
