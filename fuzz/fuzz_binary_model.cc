// The mapped binary model loader and its scoring, on files that carry the magic number.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = "\xb5\x0a\x2a\x13";
  bytes.append(reinterpret_cast<const char*>(data), size);
  fuzzing::MemoryFile file(bytes);
  bool loaded = false;
  const auto decoder = fuzzing::LoadDecoder(file.Path(), &loaded);
  if (loaded && decoder->TaggingModel().LabelCount() > 0) {
    fuzzing::TagLines(*decoder, nullptr, fuzzing::kSentences);
  }
  return 0;
}
