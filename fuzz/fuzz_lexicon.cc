// Text and binary lexicons (the first byte chooses), with lookups of words from the input
// and tagging through them.
#include <memory>

#include "fuzz_support.h"
#include "lexicon/lexicon.h"

namespace {

const char* kModel =
    "version: 100\ncost-factor: 1\nmaxid: 13\nxsize: 12\n\nDT\nNN\nVB\n\nU00:%x[0,0]\nB\n\n"
    "0 B\n9 U00:the\n\n0.1\n0.2\n-0.3\n0.4\n0.5\n-0.6\n0.7\n0.8\n0.9\n1.0\n-1.1\n1.2\n1.3\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile modelFile(kModel);
  static const auto decoder = fuzzing::LoadDecoder(modelFile.Path());
  if (size == 0) return 0;
  std::string bytes;
  if (data[0] & 1) bytes = "\x53\x12\xfe\xbf";
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzing::MemoryFile file(bytes);
  std::unique_ptr<tarsel::Lexicon> loaded;
  if (!tarsel::Lexicon::Load(file.Path(), decoder->Tagset(), loaded).Ok()) return 0;
  const tarsel::Lexicon& lexicon = *loaded;
  // Words from the input itself are the likeliest to be in the table.
  std::string_view text(bytes);
  std::vector<std::string> words;
  tarsel::Tokenize(text.substr(0, 4096), words, " \t\n");
  std::vector<int> tags;
  for (const std::string& word : words) lexicon.GetTagsForWord(word, tags);
  fuzzing::TagLines(*decoder, &lexicon, fuzzing::kSentences);
  fuzzing::TagLines(*decoder, &lexicon, text.substr(0, 4096));
  return 0;
}
