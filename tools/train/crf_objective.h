#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "train/feature_set.h"
#include "train/lattice.h"
#include "train/worker_pool.h"

namespace tarsel::train {

// How the objective cuts its work into items: fixed by the corpus, never by the threads.
// Tests make the pieces tiny so that features split over many chunks.
struct Blocking {
  size_t sentenceTokens = 2048;     // tokens per block of sentences, at least
  uint64_t chunkEntries = 1 << 14;  // feature entries per chunk
};

// The training objective of a linear-chain CRF over an encoded corpus:
//   L(w) = sum_s (log Z(x_s) - score(x_s, y_s)) + l2 / 2 * ||w||^2
//   score(x, y) = sum_t sum_{f in F(x, t)} w[f + y_t] + sum_{t >= 1} w[B + y_{t-1} * N + y_t]
// the tagger's score: every unigram feature of a token adds its weight for the token's
// label, and the transition block B (when there is one) the weight of each label pair.
//
// Layout contract (what FeatureSet builds): the transition block, when there is one,
// holds weights [0, N * N); unigram features hold N weights each after it.
//
// Evaluation runs in two passes over the worker pool. The first, over blocks of sentences,
// runs forward-backward and stores each token's residual P(y_t = y) - [y = gold_t]; the
// second, over chunks of features, sums the residuals of the tokens of each feature. Each
// sum runs in one fixed order and block totals are added in block order, so the objective
// and the gradient are the same bit for bit whatever the number of threads.
class CrfObjective {
 public:
  CrfObjective(const EncodedCorpus& corpus, size_t labels, size_t weights,
               int64_t transitionOffset, WorkerPool& pool, Blocking blocking = Blocking());

  // L(w); writes dL/dw to g. Both arrays hold the `weights` of the constructor.
  double Evaluate(const double* w, double* g, double l2);

  // Tokens that the best label sequences under the last evaluated weights get wrong.
  uint64_t LastErrors() const { return lastErrors_; }

  // Tokens of `corpus` (encoded with the same features) whose best label under `w` differs.
  uint64_t CountErrors(const EncodedCorpus& corpus, const double* w);

  // Forces log-space forward-backward everywhere (the fallback of the scaled form).
  void SetLogSpace(bool on) { logSpace_ = on; }

 private:
  struct Scratch {
    Lattice lattice;
    std::vector<double> emissions;
    std::vector<uint32_t> best;
  };

  // e[t * N + y] = sum of w[f + y] over the unigram features f of token `first + t`.
  void Emissions(const EncodedCorpus& corpus, size_t first, size_t n, const double* w,
                 double* e) const;
  void SentenceBlock(unsigned worker, size_t block, const double* w);
  void FeatureChunk(size_t chunk, const double* w, double* g, double l2);
  // Adds the sum of the residuals of entries [begin, end) of featureTokens_ to `sum`.
  void Gather(uint64_t begin, uint64_t end, double* sum) const;

  const EncodedCorpus& corpus_;
  const size_t labels_;
  const bool transitions_;
  const size_t unigramBase_;
  const size_t unigramCount_;
  const uint64_t chunkEntries_;
  WorkerPool& pool_;
  bool logSpace_ = false;

  std::vector<uint32_t> blockStarts_;     // first sentence of each block, then the total
  std::vector<double> residuals_;         // tokens x N
  std::vector<double> blockPairs_;        // per block: expected minus gold label pairs, N x N
  std::vector<double> blockLoss_;         // per block: sum of log Z - gold score
  std::vector<uint64_t> blockErrors_;
  std::vector<uint64_t> featureStarts_;   // per unigram feature, into featureTokens_
  std::vector<uint32_t> featureTokens_;   // tokens of each feature, in token order
  // The second pass works on fixed chunks of featureTokens_, so that a feature of a million
  // tokens is shared out too. A chunk writes the features it holds whole, and keeps the
  // sums of the feature it starts inside (head) and of the one it ends inside (tail), which
  // are then added up over chunks in chunk order.
  struct Chunk {
    size_t head;           // feature that began in an earlier chunk, or SIZE_MAX
    size_t first, last;    // features that begin in this chunk: [first, last)
    double norm;           // sum of w^2 of the features written whole
  };
  std::vector<Chunk> chunks_;
  std::vector<double> chunkSums_;         // per chunk: head sum, then tail sum (N each)
  std::vector<Scratch> scratch_;          // per worker
  Transitions transitionScores_;
  uint64_t lastErrors_ = 0;
};

}  // namespace tarsel::train
