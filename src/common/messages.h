#pragma once

#include <string>
#include <string_view>

namespace tarsel {

// `text` as a message may quote it: control bytes (and DEL) as \xHH, so that the message stays
// one line; past `most` bytes of `text`, cut and followed by "...".
std::string Printable(std::string_view text, size_t most = std::string_view::npos);

// A number that is not finite, in messages: "nan", "inf" or "-inf".
inline const char* NonFiniteText(double value) {
  return value != value ? "nan" : value > 0 ? "inf" : "-inf";
}

}  // namespace tarsel
