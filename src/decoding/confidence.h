#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "decoding/decoder.h"
#include "lexicon/lexicon.h"

namespace tarsel {

// exp(costFactor x transition - shift), the transitions as factors of a sequence's weight,
// shifted by their largest so that none overflows. Made once per model; only read after.
struct TransitionFactors {
  TransitionFactors(const std::vector<double>& trans, size_t labelCount, double factor);

  size_t labels;
  double costFactor;
  double shift;                    // the largest costFactor x transition
  const double* transitions;       // the model's, for the computation over logarithms
  std::vector<double> factors;     // labels x labels, row-major as the transitions
  std::vector<double> transposed;  // the same, column-major
};

// A thread's scratch for the probabilities, kept between sentences.
struct ConfidenceState {
  std::vector<double> factors;  // exp of each token's emissions, shifted by their largest
  std::vector<double> backward;
  std::vector<double> step;
  struct Partial {  // a labelling of tokens t..n-1, for the n-best search
    double suffix;    // its score, from the transition into token t on
    uint32_t token;   // t
    int32_t label;    // token t's
    int32_t parent;   // the partial it extends (at token t + 1), or -1
    uint32_t rank;    // which of the parent's extensions it is, best first
  };
  struct Pending {  // a partial in the search's agenda
    double priority;  // the best score of a whole labelling that ends in it
    uint32_t token;
    uint32_t partial;
  };
  std::vector<Partial> partials;
  std::vector<Pending> agenda;  // a heap
  struct Extensions {  // a token and label's in `order`
    uint32_t start;
    uint32_t length;
    uint32_t sorted;  // how many lead in their order
    bool made;
  };
  std::vector<std::pair<double, int>> order;  // scores and labels of the partials' extensions
  std::vector<Extensions> lists;
  std::vector<int> found;
  std::vector<double> best;  // tokens x labels: the best score of a labelling up to each
  std::vector<int64_t> argmax;
};

// The log of the sum, over every labelling the lattice allows, of exp(costFactor x score),
// and in `marginals` (tokens x labels, row-major) each label's probability at each token: 0
// for a label the lexicon forbids there, and each row sums to 1. False when the scores are too
// large for that to be finite.
bool Marginals(const EmissionScores& lattice, const TransitionFactors& transitions,
               std::vector<double>& marginals, double& logPartition, ConfidenceState& state);

// The same log without the marginals, for the n-best search.
bool LogPartition(const EmissionScores& lattice, const TransitionFactors& transitions,
                  double& logPartition, ConfidenceState& state);

// The score of one labelling (a label per token) of the lattice: emissions and transitions.
double SequenceScore(const EmissionScores& lattice, const double* transitions, std::span<const int> labels);

// Up to `count` labellings of highest score that the lattice allows, best first, appended to
// `sequences` (tokens labels each) by an exact A* search from the last token back, guided by
// the best score of a labelling up to each token and label (a Viterbi pass). Equal scores come in an order fixed by the search, not
// by the labels. False when the search would hold more than `maxPartials` partial labellings.
bool BestSequences(const EmissionScores& lattice, const double* transitions, size_t count,
                   std::vector<int>& sequences, ConfidenceState& state, size_t maxPartials);

// What the tagger says of a sentence when asked for its confidence.
struct ScoredTags {
  std::vector<int> labels;        // the best labelling, as the plain tagger gives it
  double probability = 0.0;       // that labelling's probability
  std::vector<double> marginals;  // tokens x labels, when asked for
  // With n-best: the labellings, best first (the first is `labels`), tokens labels each, and
  // their probabilities.
  std::vector<int> sequences;
  std::vector<double> sequenceProbabilities;
  size_t SequenceCount() const { return sequenceProbabilities.size(); }
};

// The tagger's decoder with probabilities over it: the best labelling, marginals and the n
// best labellings of a sentence, under the lexicon's constraints, as exp(cost-factor x score)
// normalised over the labellings the lexicon allows. Threads may tag at once, each with its
// own states.
class ConfidentDecoder {
 public:
  // The decoder (and lexicon) must outlive this.
  explicit ConfidentDecoder(const Decoder& decoder) : decoder_(decoder) {}

  // The most a sentence's lattice and probabilities may take, as the search's back-pointers.
  static constexpr size_t kMaxBytes = Decoder::kMaxBackPointerBytes;

  // Whether the model's cost-factor gives probabilities (positive and finite); fails with a
  // message naming `modelPath`.
  Status UsableCostFactor(std::string_view modelPath) const;

  // Fails, with one line naming line `line` of standard input (or "a sentence" for 0), when
  // a sentence of `n` tokens needs more than kMaxBytes for `best` sequences.
  Status Fits(size_t n, size_t best, size_t line = 0) const;

  // Tags `tokens`, with `marginals` and with the `best` most probable labellings when `best`
  // is above 0. Fails, with its message, when the decoder gives up on the sentence or its
  // probabilities cannot be computed.
  Status Tag(const std::vector<std::string_view>& tokens, const Lexicon* lexicon, bool marginals,
             size_t best, ScoredTags& out, DecoderState& decoding, ConfidenceState& state,
             size_t line = 0) const;

 private:
  const TransitionFactors& Factors() const;

  const Decoder& decoder_;
  mutable std::once_flag factorsOnce_;
  mutable std::unique_ptr<TransitionFactors> factors_;
};

}  // namespace tarsel
