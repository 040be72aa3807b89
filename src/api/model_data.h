#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "tokenizer/paragraphs.h"
#include "tokenizer/tokenizer.h"

namespace rer_udarod::detail {

// What the public classes hold behind their pointers.
struct ModelData {
  std::unique_ptr<tarsel::Decoder> decoder;
  std::unique_ptr<tarsel::Lexicon> lexicon;
  std::unique_ptr<tarsel::ConfidentDecoder> confident;
  std::string name;
  std::string language;  // the catalogue's, "" for a model in none (see ModelLanguage)
  std::vector<std::string> warnings;
};

struct TaggerState {
  tarsel::DecoderState decoding;
  tarsel::ConfidenceState confidence;
  tarsel::ScoredTags scored;
  std::vector<int> labels;
  // Raw text's: made at the first text, remade when the convention changes.
  std::optional<tarsel::Tokenizer> tokenizer;
  std::vector<tarsel::ParagraphSpan> paragraphs;
  std::vector<std::string_view> words;
};

// What a call on a moved-from object throws.
[[noreturn]] void MovedFrom(const char* what);

// Throws FileChanged once a file the model maps was found cut short while in use.
void CheckFiles(const ModelData& data);

}  // namespace rer_udarod::detail
