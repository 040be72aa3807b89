/*
 * Computes the regularized loss of a linear-chain CRF with its gradient, and counts the tokens it
 * labels wrongly. The constructor cuts the sentences into blocks, turns the token-to-feature lists
 * into feature-to-token lists, and cuts those into chunks. Evaluate() runs the blocks, then the
 * chunks, which read the residuals the blocks wrote, and finally merges on its own thread what
 * several chunks share. CountErrors() scores another corpus with the same emissions and Viterbi
 * steps. Both use the per-worker scratch and the one set of transition scores, so calls on one
 * object must not overlap.
 */
#include "train/crf_objective.h"

#include <algorithm>

namespace tarsel::train {

namespace {

// Per-block pair sums cost N x N doubles each; past this total, blocks grow instead.
constexpr size_t kMaxPairCells = size_t{1} << 24;
constexpr size_t kNone = SIZE_MAX;
constexpr size_t kHeldOutSentencesPerItem = 64;

}  // namespace

// Keeps references to `corpus` and `pool`, which must outlive the object, and the corpus must not
// change. With 3 labels, a transition block and 39 weights, unigramBase_ is 9 and unigramCount_ is
// (39 - 9) / 3 = 10. That relies on the members being declared in this order, since it is the
// order they are initialized in.
CrfObjective::CrfObjective(const EncodedCorpus& corpus, size_t labels, size_t weights,
                           int64_t transitionOffset, WorkerPool& pool, Blocking blocking)
    : corpus_(corpus),
      labels_(labels),
      transitions_(transitionOffset >= 0),
      unigramBase_(transitions_ ? labels * labels : 0),
      unigramCount_((weights - unigramBase_) / labels),
      chunkEntries_(std::max<uint64_t>(1, blocking.chunkEntries)),
      pool_(pool),
      scratch_(pool.size()) {
  const size_t tokens = corpus.TokenCount();
  size_t blockTokens = std::max<size_t>(1, blocking.sentenceTokens);
  const size_t cells = labels * labels;
  // With 1024 labels a pair matrix has 2^20 cells, so at most 16 blocks fit; 1,000,000 tokens then
  // need blocks of 1000000 / 16 + 1 = 62501 tokens instead of 2048.
  const size_t mostBlocks = std::max<size_t>(1, kMaxPairCells / cells);
  if (tokens / blockTokens > mostBlocks) blockTokens = tokens / mostBlocks + 1;
  blockStarts_.push_back(0);
  for (size_t s = 0; s < corpus.SentenceCount(); ++s) {
    // A block closes after the sentence that brings it to blockTokens, so no sentence is split: at
    // 2048, sentences of 1000 tokens go three to a block.
    if (corpus.sentenceStarts[s + 1] - corpus.sentenceStarts[blockStarts_.back()] >= blockTokens) {
      blockStarts_.push_back(static_cast<uint32_t>(s + 1));
    }
  }
  if (blockStarts_.back() != corpus.SentenceCount()) {
    blockStarts_.push_back(static_cast<uint32_t>(corpus.SentenceCount()));
  }
  const size_t blocks = blockStarts_.size() - 1;
  residuals_.resize(tokens * labels);
  blockPairs_.resize(transitions_ ? blocks * cells : 0);
  blockLoss_.resize(blocks);
  blockErrors_.resize(blocks);

  // The tokens of each unigram feature, by counting sort: token order within a feature.
  featureStarts_.assign(unigramCount_ + 1, 0);
  // Counts go one place up so that the running sum leaves the starts: counts 2, 0, 3 are stored as
  // 0, 2, 0, 3 and become 0, 2, 2, 5.
  for (uint32_t offset : corpus.features) ++featureStarts_[(offset - unigramBase_) / labels + 1];
  for (size_t i = 0; i < unigramCount_; ++i) featureStarts_[i + 1] += featureStarts_[i];
  featureTokens_.resize(corpus.features.size());
  std::vector<uint64_t> fill(featureStarts_.begin(), featureStarts_.end() - 1);
  for (size_t t = 0; t < tokens; ++t) {
    // A feature listed twice for a token is entered twice here, matching Emissions(), which then
    // adds its weights twice.
    for (uint64_t i = corpus.featureStarts[t]; i < corpus.featureStarts[t + 1]; ++i) {
      const size_t feature = (corpus.features[i] - unigramBase_) / labels;
      featureTokens_[fill[feature]++] = static_cast<uint32_t>(t);
    }
  }

  // Chunk c covers entries [c * chunkEntries_, ...); a feature belongs to the chunk its
  // first entry lies in (an empty feature at the very end, to the last chunk).
  const uint64_t entries = featureTokens_.size();
  const size_t chunkCount = std::max<uint64_t>(1, (entries + chunkEntries_ - 1) / chunkEntries_);
  chunks_.resize(chunkCount);
  size_t feature = 0;
  for (size_t c = 0; c < chunkCount; ++c) {
    const uint64_t begin = c * chunkEntries_;
    const uint64_t end = c + 1 == chunkCount ? entries + 1 : begin + chunkEntries_;
    Chunk& chunk = chunks_[c];
    // The boundary falls inside the previous feature when the next one starts after `begin`. With
    // 4 entries per chunk and starts 0, 3, 10, 12, chunk 0 begins features 0 and 1, chunk 1 begins
    // none and has head 1, and chunk 2 has head 1 and begins feature 2. Feature 1 is thus the tail
    // of chunk 0 and the head of the next two.
    chunk.head = feature > 0 && featureStarts_[feature] > begin ? feature - 1 : kNone;
    chunk.first = feature;
    while (feature < unigramCount_ && featureStarts_[feature] < end) ++feature;
    chunk.last = feature;
  }
  chunkSums_.resize(chunkCount * 2 * labels);
}

void CrfObjective::Emissions(const EncodedCorpus& corpus, size_t first, size_t n,
                             const double* w, double* e) const {
  const size_t N = labels_;
  std::fill(e, e + n * N, 0.0);
  // As in gather: the weight rows of the entries a few ahead, wherever they lie.
  constexpr uint64_t kAhead = 8;
  const uint64_t entries = corpus.features.size();
  for (size_t t = 0; t < n; ++t) {
    double* row = e + t * N;
    const uint64_t end = corpus.featureStarts[first + t + 1];
    for (uint64_t i = corpus.featureStarts[first + t]; i < end; ++i) {
      // The bound is the whole corpus, not this sentence, so the last entries here already ask for
      // rows of the next sentence.
      if (i + kAhead < entries) {
        const double* ahead = w + corpus.features[i + kAhead];
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + N - 1);
      }
      const double* weights = w + corpus.features[i];
      for (size_t y = 0; y < N; ++y) row[y] += weights[y];
    }
  }
}

void CrfObjective::SentenceBlock(unsigned worker, size_t block, const double* w) {
  Scratch& s = scratch_[worker];
  const size_t N = labels_;
  double* pairs = transitions_ ? &blockPairs_[block * N * N] : nullptr;
  if (pairs != nullptr) std::fill(pairs, pairs + N * N, 0.0);
  double loss = 0.0;
  uint64_t errors = 0;
  for (size_t sentence = blockStarts_[block]; sentence < blockStarts_[block + 1]; ++sentence) {
    const size_t first = corpus_.sentenceStarts[sentence];
    const size_t n = corpus_.sentenceStarts[sentence + 1] - first;
    // Testing `emissions` covers `best` too, because both methods that grow them do so together.
    if (s.emissions.size() < n * N) {
      s.emissions.resize(corpus_.longestSentence * N);
      s.best.resize(corpus_.longestSentence);
    }
    double* e = s.emissions.data();
    Emissions(corpus_, first, n, w, e);
    // These labels are used as indexes below, so the training corpus must hold labels under N. The
    // value N that EncodeCorpus() gives an unknown tag suits CountErrors(), which just compares
    // it.
    const uint32_t* gold = &corpus_.labels[first];
    double goldScore = 0.0;
    for (size_t t = 0; t < n; ++t) {
      goldScore += e[t * N + gold[t]];
      if (t > 0) goldScore += transitionScores_.score[gold[t - 1] * N + gold[t]];
    }
    double* residual = &residuals_[first * N];
    const double logZ =
        s.lattice.ForwardBackward(n, e, transitionScores_, residual, pairs, logSpace_);
    loss += logZ - goldScore;
    for (size_t t = 0; t < n; ++t) {
      // Turns probabilities into residuals: 0.7, 0.2, 0.1 with gold label 0 become -0.3, 0.2, 0.1.
      residual[t * N + gold[t]] -= 1.0;
      if (pairs != nullptr && t > 0) pairs[gold[t - 1] * N + gold[t]] -= 1.0;
    }
    s.lattice.Viterbi(n, e, transitionScores_, s.best.data());
    for (size_t t = 0; t < n; ++t) errors += s.best[t] != gold[t];
  }
  blockLoss_[block] = loss;
  blockErrors_[block] = errors;
}

void CrfObjective::Gather(uint64_t begin, uint64_t end, double* sum) const {
  const size_t N = labels_;
  // The rows are scattered over all the residuals: ask for those a few entries ahead, whose
  // addresses the hardware cannot guess.
  constexpr uint64_t kAhead = 8;
  const uint64_t entries = featureTokens_.size();
  for (uint64_t i = begin; i < end; ++i) {
    if (i + kAhead < entries) {
      const double* ahead = &residuals_[size_t{featureTokens_[i + kAhead]} * N];
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + N - 1);
    }
    const double* residual = &residuals_[size_t{featureTokens_[i]} * N];
    for (size_t y = 0; y < N; ++y) sum[y] += residual[y];
  }
}

// dL/dw[f + y] = sum over the tokens t of feature f of (P(y_t = y) - [y = gold_t]) + l2 w[f + y]
void CrfObjective::FeatureChunk(size_t c, const double* w, double* g, double l2) {
  const size_t N = labels_;
  Chunk& chunk = chunks_[c];
  const uint64_t begin = c * chunkEntries_;
  const uint64_t end = std::min<uint64_t>(begin + chunkEntries_, featureTokens_.size());
  double* head = &chunkSums_[c * 2 * N];
  double* tail = head + N;
  std::fill(head, head + 2 * N, 0.0);
  if (chunk.head != kNone) Gather(begin, std::min(end, featureStarts_[chunk.head + 1]), head);
  double norm = 0.0;
  for (size_t feature = chunk.first; feature < chunk.last; ++feature) {
    const uint64_t stop = featureStarts_[feature + 1];
    // Just the last feature of a chunk can run past its end, as the next would begin beyond it.
    // Its sum is partial, so it goes to `tail`, and `g`, the l2 term and the norm are left to
    // Evaluate(); adding them here as well would count them twice.
    if (stop > end) {
      Gather(featureStarts_[feature], end, tail);
      break;
    }
    const size_t offset = unigramBase_ + feature * N;
    double* out = g + offset;
    const double* weights = w + offset;
    std::fill(out, out + N, 0.0);
    Gather(featureStarts_[feature], stop, out);
    for (size_t y = 0; y < N; ++y) {
      out[y] += l2 * weights[y];
      norm += weights[y] * weights[y];
    }
  }
  chunk.norm = norm;
}

double CrfObjective::Evaluate(const double* w, double* g, double l2) {
  const size_t N = labels_;
  // Set before the workers start, since they all read it. The transition block lies at the front
  // of the weights, so `w` itself points to it.
  transitionScores_.Set(N, transitions_ ? w : nullptr);
  pool_.Run(blockLoss_.size(),
            [&](unsigned worker, size_t block) { SentenceBlock(worker, block, w); });
  pool_.Run(chunks_.size(), [&](unsigned, size_t c) { FeatureChunk(c, w, g, l2); });

  double loss = 0.0;
  uint64_t errors = 0;
  for (size_t b = 0; b < blockLoss_.size(); ++b) {
    loss += blockLoss_[b];
    errors += blockErrors_[b];
  }
  // Features split over chunks: their head and tail sums, in chunk order.
  double norm = 0.0;
  size_t open = kNone;
  // Adds the l2 gradient and squared weights of a split feature once, however many chunks it
  // spans.
  auto finish = [&] {
    if (open == kNone) return;
    const size_t offset = unigramBase_ + open * N;
    for (size_t y = 0; y < N; ++y) {
      g[offset + y] += l2 * w[offset + y];
      norm += w[offset + y] * w[offset + y];
    }
    open = kNone;
  };
  // The first partial sum of a feature clears its row of `g`, which FeatureChunk() left untouched.
  // In the example of the constructor, feature 1 gets three sums and one finish().
  auto add = [&](size_t feature, const double* sum) {
    if (feature != open) {
      finish();
      open = feature;
      std::fill(g + unigramBase_ + feature * N, g + unigramBase_ + (feature + 1) * N, 0.0);
    }
    for (size_t y = 0; y < N; ++y) g[unigramBase_ + feature * N + y] += sum[y];
  };
  // Within a chunk the head must be added before the tail: the tail opens another feature, and
  // returning to the head's feature would clear what it had gathered.
  for (size_t c = 0; c < chunks_.size(); ++c) {
    const Chunk& chunk = chunks_[c];
    norm += chunk.norm;
    if (chunk.head != kNone) add(chunk.head, &chunkSums_[c * 2 * N]);
    // The same test as `stop > end` in FeatureChunk(); the two must agree, or a tail sum is lost
    // or a finished row is cleared.
    if (chunk.last > chunk.first && featureStarts_[chunk.last] > std::min<uint64_t>(
                                        (c + 1) * chunkEntries_, featureTokens_.size())) {
      add(chunk.last - 1, &chunkSums_[(c * 2 + 1) * N]);
    }
  }
  finish();
  if (transitions_) {
    const size_t cells = N * N;
    std::fill(g, g + cells, 0.0);
    for (size_t b = 0; b < blockLoss_.size(); ++b) {
      const double* pairs = &blockPairs_[b * cells];
      for (size_t i = 0; i < cells; ++i) g[i] += pairs[i];
    }
    for (size_t i = 0; i < cells; ++i) {
      g[i] += l2 * w[i];
      norm += w[i] * w[i];
    }
  }
  lastErrors_ = errors;
  return loss + 0.5 * l2 * norm;
}

uint64_t CrfObjective::CountErrors(const EncodedCorpus& corpus, const double* w) {
  const size_t N = labels_;
  transitionScores_.Set(N, transitions_ ? w : nullptr);
  const size_t sentences = corpus.SentenceCount();
  const size_t items = (sentences + kHeldOutSentencesPerItem - 1) / kHeldOutSentencesPerItem;
  std::vector<uint64_t> errors(pool_.size(), 0);
  pool_.Run(items, [&](unsigned worker, size_t item) {
    Scratch& s = scratch_[worker];
    const size_t last = std::min(sentences, (item + 1) * kHeldOutSentencesPerItem);
    uint64_t wrong = 0;
    for (size_t sentence = item * kHeldOutSentencesPerItem; sentence < last; ++sentence) {
      const size_t first = corpus.sentenceStarts[sentence];
      const size_t n = corpus.sentenceStarts[sentence + 1] - first;
      // Sized by the sentence at hand, because a sentence of this corpus may be longer than the
      // longest training sentence.
      if (s.emissions.size() < n * N) s.emissions.resize(n * N);
      if (s.best.size() < n) s.best.resize(n);
      Emissions(corpus, first, n, w, s.emissions.data());
      s.lattice.Viterbi(n, s.emissions.data(), transitionScores_, s.best.data());
      for (size_t t = 0; t < n; ++t) wrong += s.best[t] != corpus.labels[first + t];
    }
    // Whole numbers add up to the same total whichever worker took which item, so no fixed order
    // is needed here.
    errors[worker] += wrong;
  });
  uint64_t total = 0;
  for (uint64_t e : errors) total += e;
  return total;
}

}  // namespace tarsel::train
