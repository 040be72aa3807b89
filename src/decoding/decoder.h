#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model.h"
#include "common/feature_rows.h"
#include "common/sentence.h"
#include "common/symbols.h"
#include "lexicon/lexicon.h"
#include "model/token_scorer.h"

namespace tarsel {

class Decoder;

// A sentence's emission scores, kept when probabilities are wanted: emission[t * labels + c]
// for label c at token t, added as CRF++ adds them for its probabilities (in float, weight by
// weight), or -infinity for a label the lexicon forbids at t.
struct Lattice {
  size_t tokens = 0;
  size_t labels = 0;
  std::vector<double> emission;
};

// The working data of one thread's decoding, kept between sentences so that decoding stops
// allocating once it has seen a sentence as long: the feature rows, the model's scorer,
// scores rolling over two rows, and back-pointers of n x N of the narrowest type that holds
// a label index. Any number of states may decode with one Decoder at once.
class DecoderState {
 public:
  // The last sentence's lattice, after decodeLattice.
  const Lattice& lattice() const { return lattice_; }

 private:
  friend class Decoder;
  std::vector<double> previous;
  std::vector<double> emission;
  std::vector<double> scored;
  std::vector<int64_t> argmax;
  std::vector<uint8_t> back8;
  std::vector<uint16_t> back16;
  std::vector<int32_t> back32;
  std::vector<int> allowedPrevious;
  std::vector<int> allowedCurrent;
  FeatureRows rows;
  std::unique_ptr<TokenScorer> scorer;  // made at the first sentence, for scorerModel
  const CRFModel* scorerModel = nullptr;
  std::vector<float> sums;  // a token's emission scores as the lattice keeps them
  std::string word;
  Lattice lattice_;
};

// Owns the model and its tag set (label index k has tag id k + 1; 0 is "<eps>") and
// chooses the best label sequence of a sentence.
class Decoder {
 public:
  explicit Decoder(const std::string& modelPath);
  // A model in the caller's memory (see BinaryModel::LoadMemory), named `name` in messages.
  Decoder(const void* data, size_t size, const std::string& name);

  // The most the back-pointers of one sentence (tokens x labels x their width) may take: a
  // longer sentence is refused with a message rather than left to exhaust memory.
  static constexpr size_t kMaxBackPointerBytes = size_t{1} << 30;

  // False, after one line on standard error, when the back-pointers of a sentence of `n`
  // tokens (n x labels x 1, 2 or 4 bytes) would pass kMaxBackPointerBytes. The line names
  // the sentence as line `line` of standard input, or as "a sentence" for line 0. The
  // searches check it themselves; a caller that knows the line checks first.
  bool backPointersFit(size_t n, size_t line = 0) const;

  // First-order Viterbi search over the labels that `lexicon` allows at each token (all
  // labels without a lexicon; a token "<eps>" is a word like any other). On success `tags` holds one label per row of `matrix`; when
  // the search gives up (a tag id outside the model, or a token that allows no tag) it
  // reports on standard error and leaves `tags` as it was.
  void decodeString(const Sentence& matrix, std::vector<std::string>& tags,
                    const Lexicon* lexicon, int wordColumn);

  // The same search for the tagger's own path: the tokens as views, their feature columns
  // computed in place, the result as label indices. False when the search gave up. Only
  // reads the decoder: threads may call it at once, each with its own state.
  bool decodeTokens(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                    std::vector<int>& labels, DecoderState& state) const;
  // decodeTokens that also keeps the sentence's lattice in `state`.
  bool decodeLattice(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                     std::vector<int>& labels, DecoderState& state) const;
  // The same with the decoder's own state, for one thread.
  bool decodeTokens(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                    std::vector<int>& labels) {
    return decodeTokens(tokens, lexicon, labels, state_);
  }

  BinaryModel model;
  Symbols tagset;

 private:
  void fillTagset();
  bool decode(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
              std::vector<int>& labels, DecoderState& state, bool keep) const;
  template <class Emit, class Word>
  bool search(DecoderState& state, size_t n, const Lexicon* lexicon, Emit&& emit, Word&& word,
              std::vector<int>& labels, Lattice* keep) const;
  template <class Back>
  bool stepAllowed(DecoderState& state, Back* from) const;
  template <class Back, class Emit, class Word>
  bool searchWith(DecoderState& state, std::vector<Back>& back, size_t n, const Lexicon* lexicon,
                  Emit& emit, Word& word, std::vector<int>& labels, Lattice* keep) const;

  DecoderState state_;
  // For decodeString.
  std::vector<int> clique_;
  std::vector<double> emissionVector_;
  std::vector<int> labels_;
};

}  // namespace tarsel
