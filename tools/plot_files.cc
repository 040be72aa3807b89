#include "plot_files.h"

#include "tool_paths.h"

namespace tarsel::tools {

Status CheckPlotPath(const std::string& path, std::initializer_list<std::string_view> inputs) {
  if (IsStandardStream(path) || path.empty()) {
    return Status::Error("ERROR: --plot wants a file to write the SVG picture to, not \"" + path +
                         "\"");
  }
  if (Status output = CheckOutput(path, inputs); !output.Ok()) return output;
  return CheckWritableFolder(path);
}

}  // namespace tarsel::tools
