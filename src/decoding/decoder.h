#pragma once

#include <string>
#include <vector>

#include "binary_model/binary_model.h"
#include "common/sentence.h"
#include "decoding/symbols.h"
#include "lexicon/lexicon.h"

namespace tarsel {

// Owns the model and its tag set (label index k has tag id k + 1; 0 is "<eps>") and
// chooses the best label sequence of a sentence.
class Decoder {
 public:
  explicit Decoder(const std::string& modelPath);

  // First-order Viterbi search over the labels that `lexicon` allows at each token (all
  // labels without a lexicon). On success `tags` holds one label per row of `matrix`; when
  // the search gives up (a tag id outside the model, or a token that allows no tag) it
  // reports on standard error and leaves `tags` as it was.
  void decodeString(const Sentence& matrix, std::vector<std::string>& tags,
                    const Lexicon* lexicon, int wordColumn);

  BinaryModel model;
  Symbols tagset;

 private:
  bool decodeAllLabels(const Sentence& matrix);
  bool decodeAllowed(const Sentence& matrix, const Lexicon* lexicon, int wordColumn);
  void scorePosition(const Sentence& matrix, size_t t);

  // Working data of one sentence, kept between calls so that decoding does not allocate
  // once it has seen a sentence as long.
  std::vector<double> score_;     // n x N
  std::vector<int> back_;         // n x N, -1 for no predecessor
  std::vector<std::vector<int>> allowed_;
  std::vector<int> clique_;
  std::vector<double> emission_;
  std::vector<double> best_;
};

}  // namespace tarsel
