#pragma once

#include <string>
#include <string_view>

namespace tarsel::tools {

// Writes a file so that readers never see it half-written: the bytes go to a temporary file
// in the same folder, which replaces `path` only when everything has been written and
// synced. A failed or interrupted write leaves `path` as it was. On failure, one message
// naming the file goes to standard error.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tarsel::tools
