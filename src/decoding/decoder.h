#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model.h"
#include "common/feature_rows.h"
#include "common/status.h"
#include "common/symbols.h"
#include "lexicon/lexicon.h"
#include "model/token_scorer.h"

namespace tarsel {

class Decoder;

// A sentence's emission scores, kept when probabilities are wanted: emission[t * labels + c]
// for label c at token t, added as CRF++ adds them for its probabilities (in float, weight by
// weight), or -infinity for a label the lexicon forbids at t.
struct EmissionScores {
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
  // The last sentence's lattice, after DecodeLattice.
  const EmissionScores& Emissions() const { return lattice_; }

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
  EmissionScores lattice_;
};

// Owns the model and its tag set (label index k has tag id k + 1; 0 is "<eps>") and
// chooses the best label sequence of a sentence. Once loaded it is only read: any number of
// threads may decode with it at once, each with its own DecoderState.
class Decoder {
 public:
  // A decoder without a model: no labels, a tag set of "<eps>" alone.
  Decoder();

  // Loads the model at `modelPath` (see BinaryModel::Load) and makes the tag set of its
  // labels; the status holds the loader's warnings and fails with its message. A failed load
  // keeps what the model read, and the tag set of its labels. Called once, before any
  // decoding: a state keeps the scorer of the model it first decoded with.
  Status Load(const std::string& modelPath);
  // A model in the caller's memory (see BinaryModel::LoadMemory), named `name` in messages.
  Status LoadMemory(const void* data, size_t size, const std::string& name);

  // The most the back-pointers of one sentence (tokens x labels x their width) may take: a
  // longer sentence is refused with a message rather than left to exhaust memory.
  static constexpr size_t kMaxBackPointerBytes = size_t{1} << 30;

  // Fails, with one line, when the back-pointers of a sentence of `n` tokens (n x labels x
  // 1, 2 or 4 bytes) would pass kMaxBackPointerBytes. The line names the sentence as line
  // `line` of standard input, or as "a sentence" for line 0. The searches check it
  // themselves; a caller that knows the line checks first.
  Status BackPointersFit(size_t n, size_t line = 0) const;

  // First-order Viterbi search over the labels that `lexicon` allows at each token (all
  // labels without a lexicon; a token "<eps>" is a word like any other), the tokens' feature
  // columns computed in place. On success `labels` holds one label index per token; the
  // status fails, with its message, when the search gives up (a tag id outside the model,
  // or a token that allows no tag), and `labels` is then empty. Only reads the decoder:
  // threads may call it at once, each with its own state.
  Status DecodeTokens(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                      std::vector<int>& labels, DecoderState& state) const;
  // DecodeTokens that also keeps the sentence's lattice in `state`.
  Status DecodeLattice(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                       std::vector<int>& labels, DecoderState& state) const;

  const BinaryModel& TaggingModel() const { return model_; }
  const Symbols& Tagset() const { return tagset_; }

 private:
  void FillTagset();
  Status Decode(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                std::vector<int>& labels, DecoderState& state, bool keep) const;
  template <class Emit, class Word>
  Status Search(DecoderState& state, size_t n, const Lexicon* lexicon, Emit& emit, Word& word,
                std::vector<int>& labels, EmissionScores* keep) const;
  template <class Back, class Emit, class Word>
  Status SearchWith(DecoderState& state, std::vector<Back>& back, size_t n,
                    const Lexicon* lexicon, Emit& emit, Word& word, std::vector<int>& labels,
                    EmissionScores* keep) const;
  // Token t's scores into state.emission (and its row of `keep`) and, with a lexicon, the
  // labels it allows into state.allowedCurrent; false, with the message in `status`, when
  // it allows none.
  template <class Emit, class Word>
  bool ScoreToken(DecoderState& state, size_t t, const Lexicon* lexicon, Emit& emit, Word& word,
                  EmissionScores* keep, Status& status) const;
  // One step over every label: state.scored and from[c] for each label c.
  template <class Back>
  void StepAll(DecoderState& state, Back* from) const;
  // The same over the labels the lexicon allows; false, with the message in `status`, on a
  // tag id outside the model.
  template <class Back>
  bool StepAllowed(DecoderState& state, Back* from, Status& status) const;
  // The label the best sequence ends with, from the last token's scores and allowed labels;
  // -1, with the message in `status`, for a tag id outside the model.
  long BestLast(const DecoderState& state, const Lexicon* lexicon, Status& status) const;

  BinaryModel model_;
  Symbols tagset_;
};

}  // namespace tarsel
