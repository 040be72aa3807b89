#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/status.h"

namespace tarsel::tools {

// Refuses, before any work, a --plot FILE that could not be written: standard output (which
// the subcommand's own output may take), one of `inputs`, a folder, or a file in a folder
// that cannot be written. Failed with one message.
Status CheckPlotPath(const std::string& path, std::initializer_list<std::string_view> inputs);

}  // namespace tarsel::tools
