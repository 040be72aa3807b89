#include "binary_model/binary_model_file.h"

#include <cstring>

namespace tarsel {

float ReadLEFloat(const unsigned char* p) {
  uint32_t bits = ReadLE32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace tarsel
