// The line tokenizer, feature rows and the decoder, on sentences from the input, over a
// fixed small model with templates reaching two tokens each side; and over the same model
// without its invalid column, which takes the path of words met lately.
#include "fuzz_support.h"

namespace {

const char* kModel =
    "version: 100\ncost-factor: 1\nmaxid: 16\nxsize: 12\n\nDT\nNN\n\n"
    "U00:%x[-2,0]\nU01:%x[0,0]/%x[1,0]\nU02:%x[0,11]\nU03:%x[2,3]\nU04:%x[0,12]\nB\n\n"
    "0 B\n4 U00:_B-2\n6 U01:the/cat\n8 U02:__nil__\n10 U03:Y\n12 U00:_B-1\n14 U01:a/_B+1\n\n"
    "0.5\n1.5\n-1.0\n0.25\n2.0\n-0.5\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

const char* kQuietModel =
    "version: 100\ncost-factor: 1\nmaxid: 16\nxsize: 12\n\nDT\nNN\n\n"
    "U00:%x[-2,0]\nU01:%x[0,0]/%x[1,0]\nU02:%x[0,11]\nU03:%x[2,3]\nU05:%x[1,0]\nB\n\n"
    "0 B\n4 U00:_B-2\n6 U01:the/cat\n8 U02:__nil__\n10 U03:Y\n12 U00:_B-1\n14 U05:the\n\n"
    "0.5\n1.5\n-1.0\n0.25\n2.0\n-0.5\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile modelFile(kModel);
  static fuzzing::MemoryFile quietModelFile(kQuietModel);
  static const auto decoder = fuzzing::LoadDecoder(modelFile.Path());
  static const auto quietDecoder = fuzzing::LoadDecoder(quietModelFile.Path());
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::TagLines(*decoder, nullptr, input);
  fuzzing::TagLines(*quietDecoder, nullptr, input);
  return 0;
}
