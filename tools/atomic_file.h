#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace tarsel::tools {

// Writes a subcommand's output file so that readers never see it half-written: the bytes go
// to a temporary file in the same folder, which replaces the file only when everything has
// been written and synced. A failed or interrupted write leaves the file as it was.
//
// A symbolic link is followed: its target is replaced, from a temporary file in the target's
// folder, and the link stays. A file that is not a regular one (a device, a FIFO) is written
// directly, never renamed over; "-" is standard output. A failure is one message naming the
// file.
//
// Inside a process whose mappings recover from a file cut short under them (the library's),
// a mapped input that read as zeros since the last MarkCommandStart makes the write fail
// with that file's "changed while in use" line: the bytes came from the zeros.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// Called as a command starts inside such a process; the commands' own processes end at a cut.
void MarkCommandStart();

// The file that a chain of symbolic links starting at `path` ends at: `path` itself when it
// is not a link, and the last target when that does not exist yet. False with errno set.
bool FollowLinks(std::string path, std::string& target);

}  // namespace tarsel::tools
