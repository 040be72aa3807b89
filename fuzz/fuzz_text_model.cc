// The CRF++ text model reader, then tagging with whatever it loaded.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A text model never begins with the binary magic; keep this harness on the text reader.
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\xb5\x0a\x2a\x13") return 0;
  fuzzing::MemoryFile file(bytes);
  const auto decoder = fuzzing::LoadDecoder(file.Path());
  if (decoder->TaggingModel().LabelCount() > 0) {
    fuzzing::TagLines(*decoder, nullptr, fuzzing::kSentences);
  }
  return 0;
}
