#include "decoding/confidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "decoding/viterbi_step.h"
#include <cstdlib>

namespace tarsel {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// A step of the computation over plain factors whose sum falls below this may have lost
// precision to underflow; the sentence is then computed again over logarithms.
constexpr double kSmallest = 1e-200;

// sums[k] += a x row[k] for k < n, the inner loop of both passes over factors: one body per
// vector width this processor runs, each giving the same sums (none fuses the multiply and
// the add).
#define ADD_SCALED_BODY \
  for (size_t k = 0; k < n; ++k) sums[k] += a * row[k];
void AddScaledPortable(double a, const double* row, double* sums, size_t n) { ADD_SCALED_BODY }
#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddScaledAvx2(double a, const double* row, double* sums,
                                                   size_t n) {
  ADD_SCALED_BODY
}
__attribute__((target("avx512f"))) void AddScaledAvx512(double a, const double* row,
                                                       double* sums, size_t n) {
  ADD_SCALED_BODY
}
#endif
#undef ADD_SCALED_BODY

using AddScaledBody = void (*)(double a, const double* row, double* sums, size_t n);
AddScaledBody WidestAddScaled() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return AddScaledAvx512;
  if (__builtin_cpu_supports("avx2")) return AddScaledAvx2;
#endif
  return AddScaledPortable;
}
const AddScaledBody AddScaled = WidestAddScaled();

// log(sum of exp(values[k * stride])) over k < count, -infinity when every value is.
double LogSumExp(const double* values, size_t count, size_t stride) {
  if (count == 0) return kMinusInfinity;
  double top = kMinusInfinity;
  for (size_t k = 0; k < count; ++k) top = std::max(top, values[k * stride]);
  if (top == kMinusInfinity || !std::isfinite(top)) return top;
  double sum = 0.0;
  for (size_t k = 0; k < count; ++k) sum += std::exp(values[k * stride] - top);
  // At least 1 (the largest value's term), whatever cppcheck supposes of the loop.
  // cppcheck-suppress invalidFunctionArg
  return top + std::log(sum);
}

// The forward pass over plain factors, each token's sums rescaled to 1: `alpha` (tokens x
// labels) gets those sums, state.factors each token's emission factors. False when a sum falls
// below kSmallest (or is not finite), leaving the sentence to the logarithms.
bool ForwardFactors(const EmissionScores& lattice, const TransitionFactors& transitions,
                    std::vector<double>& alpha, double& logPartition, ConfidenceState& state) {
  const size_t n = lattice.tokens;
  const size_t count = lattice.labels;
  const double costFactor = transitions.costFactor;
  alpha.resize(n * count);
  state.factors.resize(n * count);
  state.step.resize(count);
  double log = 0.0;
  for (size_t t = 0; t < n; ++t) {
    const double* emission = &lattice.emission[t * count];
    double* factor = &state.factors[t * count];
    double top = kMinusInfinity;
    for (size_t c = 0; c < count; ++c) top = std::max(top, costFactor * emission[c]);
    if (!std::isfinite(top)) return false;
    for (size_t c = 0; c < count; ++c) factor[c] = std::exp(costFactor * emission[c] - top);

    double* sums = &alpha[t * count];
    if (t == 0) {
      std::copy(factor, factor + count, sums);
    } else {
      double* step = state.step.data();
      std::fill(step, step + count, 0.0);
      const double* previous = &alpha[(t - 1) * count];
      for (size_t p = 0; p < count; ++p) {
        const double from = previous[p];
        if (from == 0.0) continue;
        AddScaled(from, &transitions.factors[p * count], step, count);
      }
      for (size_t c = 0; c < count; ++c) sums[c] = step[c] * factor[c];
    }
    double total = 0.0;
    for (size_t c = 0; c < count; ++c) total += sums[c];
    if (!(total >= kSmallest) || !std::isfinite(total)) return false;
    const double scale = 1.0 / total;
    for (size_t c = 0; c < count; ++c) sums[c] *= scale;
    log += std::log(total) + top + (t > 0 ? transitions.shift : 0.0);
  }
  logPartition = log;
  return std::isfinite(log);
}

// The backward pass over plain factors after ForwardFactors, turning its sums into marginals
// in place, from the last token back. False as ForwardFactors is.
bool BackwardFactors(const EmissionScores& lattice, const TransitionFactors& transitions,
                     std::vector<double>& alpha, ConfidenceState& state) {
  const size_t n = lattice.tokens;
  const size_t count = lattice.labels;
  state.backward.assign(count, 1.0);
  double* backward = state.backward.data();
  double* step = state.step.data();
  // The last token's forward sums, rescaled to 1, are its marginals already.
  for (size_t t = n - 1; t-- > 0;) {
    const double* factor = &state.factors[(t + 1) * count];
    std::fill(step, step + count, 0.0);
    // step[p] = sum over c of transition(p, c) x factor[c] x backward[c], column by column of
    // the transposed factors, so that the inner loop runs over consecutive p.
    for (size_t c = 0; c < count; ++c) {
      const double to = factor[c] * backward[c];
      if (to == 0.0) continue;
      AddScaled(to, &transitions.transposed[c * count], step, count);
    }
    double total = 0.0;
    for (size_t p = 0; p < count; ++p) total += step[p];
    if (!(total >= kSmallest) || !std::isfinite(total)) return false;
    const double scale = 1.0 / total;
    for (size_t p = 0; p < count; ++p) backward[p] = step[p] * scale;

    double* sums = &alpha[t * count];
    double mass = 0.0;
    for (size_t c = 0; c < count; ++c) mass += sums[c] * backward[c];
    if (!(mass >= kSmallest) || !std::isfinite(mass)) return false;
    const double normal = 1.0 / mass;
    for (size_t c = 0; c < count; ++c) sums[c] = sums[c] * backward[c] * normal;
  }
  return true;
}

// Both passes over logarithms, for the sentences whose plain factors underflow: `alpha` gets
// the forward logarithms, then (with `marginals`) the marginals in their place.
bool ForwardBackwardLogs(const EmissionScores& lattice, const TransitionFactors& transitions,
                         std::vector<double>& alpha, double& logPartition, bool marginals,
                         ConfidenceState& state) {
  const size_t n = lattice.tokens;
  const size_t count = lattice.labels;
  const double costFactor = transitions.costFactor;
  const double* trans = transitions.transitions;
  alpha.resize(n * count);
  state.step.resize(count);
  double* step = state.step.data();
  for (size_t t = 0; t < n; ++t) {
    const double* emission = &lattice.emission[t * count];
    double* logs = &alpha[t * count];
    for (size_t c = 0; c < count; ++c) {
      const double own = costFactor * emission[c];
      if (t == 0 || own == kMinusInfinity) {
        logs[c] = own;
        continue;
      }
      const double* previous = &alpha[(t - 1) * count];
      for (size_t p = 0; p < count; ++p) step[p] = previous[p] + costFactor * trans[p * count + c];
      logs[c] = own + LogSumExp(step, count, 1);
    }
  }
  logPartition = LogSumExp(&alpha[(n - 1) * count], count, 1);
  if (!std::isfinite(logPartition)) return false;
  if (!marginals) return true;

  state.backward.assign(count, 0.0);
  std::vector<double>& next = state.factors;  // the next token's backward logarithms
  next.resize(count);
  for (size_t t = n; t-- > 0;) {
    double* logs = &alpha[t * count];
    if (t + 1 < n) {
      const double* emission = &lattice.emission[(t + 1) * count];
      for (size_t p = 0; p < count; ++p) {
        for (size_t c = 0; c < count; ++c) {
          step[c] = costFactor * (trans[p * count + c] + emission[c]) + next[c];
        }
        state.backward[p] = LogSumExp(step, count, 1);
      }
    }
    // Normalised by the token's own sum, relative to its largest term, rather than by log Z:
    // equal in theory, but with scores in the billions a logarithm that large keeps too few
    // digits after the point.
    double top = kMinusInfinity;
    for (size_t c = 0; c < count; ++c) {
      logs[c] += state.backward[c];
      top = std::max(top, logs[c]);
    }
    if (!std::isfinite(top)) return false;
    double total = 0.0;
    for (size_t c = 0; c < count; ++c) {
      logs[c] = std::exp(logs[c] - top);
      total += logs[c];
    }
    for (size_t c = 0; c < count; ++c) logs[c] /= total;
    std::copy(state.backward.begin(), state.backward.end(), next.begin());
  }
  return true;
}


}  // namespace

TransitionFactors::TransitionFactors(const std::vector<double>& trans, size_t labelCount,
                                     double factor)
    : labels(labelCount), costFactor(factor), shift(kMinusInfinity), transitions(trans.data()) {
  for (double t : trans) shift = std::max(shift, factor * t);
  if (!std::isfinite(shift)) shift = 0.0;  // the passes find the scores unusable themselves
  factors.resize(trans.size());
  transposed.resize(trans.size());
  for (size_t p = 0; p < labels; ++p) {
    for (size_t c = 0; c < labels; ++c) {
      const double f = std::exp(factor * trans[p * labels + c] - shift);
      factors[p * labels + c] = f;
      transposed[c * labels + p] = f;
    }
  }
}

bool Marginals(const EmissionScores& lattice, const TransitionFactors& transitions,
               std::vector<double>& marginals, double& logPartition, ConfidenceState& state) {
  if (lattice.tokens == 0) {
    marginals.clear();
    logPartition = 0.0;
    return true;
  }
  if (ForwardFactors(lattice, transitions, marginals, logPartition, state) &&
      BackwardFactors(lattice, transitions, marginals, state)) {
    return true;
  }
  return ForwardBackwardLogs(lattice, transitions, marginals, logPartition, true, state);
}

bool LogPartition(const EmissionScores& lattice, const TransitionFactors& transitions,
                  double& logPartition, ConfidenceState& state) {
  if (lattice.tokens == 0) {
    logPartition = 0.0;
    return true;
  }
  std::vector<double>& sums = state.backward;
  if (ForwardFactors(lattice, transitions, sums, logPartition, state)) return true;
  std::vector<double> logs;
  return ForwardBackwardLogs(lattice, transitions, logs, logPartition, false, state);
}

double SequenceScore(const EmissionScores& lattice, const double* transitions,
                     std::span<const int> labels) {
  const size_t count = lattice.labels;
  double score = 0.0;
  for (size_t t = 0; t < labels.size(); ++t) {
    const auto c = static_cast<size_t>(labels[t]);
    score += lattice.emission[t * count + c];
    if (t > 0) score += transitions[static_cast<size_t>(labels[t - 1]) * count + c];
  }
  return score;
}

namespace {

// The A* search of BestSequences over one lattice, its lists and partials in `state`.
class BestSequenceSearch {
 public:
  BestSequenceSearch(const EmissionScores& lattice, const double* transitions, ConfidenceState& state,
                     size_t maxPartials)
      : n_(lattice.tokens),
        labels_(lattice.labels),
        emission_(lattice.emission.data()),
        transitions_(transitions),
        state_(state),
        maxPartials_(maxPartials) {}

  // Appends up to `count` labellings, best first; false when the partials would pass
  // maxPartials.
  bool Run(size_t count, std::vector<int>& sequences);

 private:
  using Partial = ConfidenceState::Partial;
  using Pending = ConfidenceState::Pending;

  // best[t][c]: the best score of a labelling of tokens 0..t that ends in c.
  void ScoreBest();
  // Label p of rank `rank` among the extensions of (t, c), or -1 when there are fewer.
  int Extension(size_t t, size_t c, uint32_t rank);
  // Adds the extension of rank `rank` of partial `parent` (-1: the last token's labels) to
  // the agenda, if there is one.
  void Extend(int32_t parent, uint32_t rank);

  // Heap order: the higher priority first; among equals the partial nearer to the first token
  // (so that ties complete labellings rather than widen the search), then the one made first.
  static bool Later(const Pending& a, const Pending& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.token != b.token) return a.token > b.token;
    return a.partial > b.partial;
  }

  const size_t n_;
  const size_t labels_;
  const double* emission_;
  const double* transitions_;
  ConfidenceState& state_;
  const size_t maxPartials_;
  const double* best_ = nullptr;
  bool full_ = false;
};

void BestSequenceSearch::ScoreBest() {
  state_.best.resize(n_ * labels_);
  state_.argmax.resize(labels_);
  std::copy(emission_, emission_ + labels_, state_.best.begin());
  for (size_t t = 1; t < n_; ++t) {
    BestPredecessors(labels_, &state_.best[(t - 1) * labels_], &emission_[t * labels_],
                     transitions_, &state_.best[t * labels_], state_.argmax.data());
  }
  best_ = state_.best.data();
}

// The ways to extend a partial at (t, c) to token t - 1, best first: the allowed p in
// decreasing order of best[t - 1][p] + transition(p, c) (the earlier p among equals). A
// list is made when first needed and put in order as far as its ranks are asked for (the
// search mostly asks for the first one or two). The list at index n x labels is the last
// token's labels, by best[n - 1][c].
int BestSequenceSearch::Extension(size_t t, size_t c, uint32_t rank) {
  std::vector<std::pair<double, int>>& order = state_.order;
  ConfidenceState::Extensions& list = state_.lists[t == n_ ? n_ * labels_ : t * labels_ + c];
  if (!list.made) {
    const double* before = &best_[(t - 1) * labels_];
    list.start = static_cast<uint32_t>(order.size());
    for (size_t p = 0; p < labels_; ++p) {
      if (before[p] == kMinusInfinity) continue;
      const double score = t == n_ ? before[p] : before[p] + transitions_[p * labels_ + c];
      order.emplace_back(score, static_cast<int>(p));
    }
    list.length = static_cast<uint32_t>(order.size() - list.start);
    list.made = true;
  }
  if (rank >= list.length) return -1;
  const auto better = [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  const auto first = order.begin() + list.start;
  while (list.sorted <= rank) {
    const auto at = first + list.sorted;
    std::iter_swap(at, std::min_element(at, first + list.length, better));
    ++list.sorted;
  }
  return first[rank].second;
}

// Each partial enters the agenda when the one before it among its parent's extensions
// leaves it, so that a partial adds two, not one per label: the agenda's order is the same.
void BestSequenceSearch::Extend(int32_t parent, uint32_t rank) {
  std::vector<Partial>& partials = state_.partials;
  const bool root = parent < 0;
  const size_t t = root ? n_ : partials[static_cast<size_t>(parent)].token;
  const size_t c = root ? 0 : static_cast<size_t>(partials[static_cast<size_t>(parent)].label);
  const int way = Extension(t, c, rank);
  if (way < 0) return;
  if (partials.size() >= maxPartials_) {
    full_ = true;
    return;
  }
  const auto p = static_cast<size_t>(way);
  const double suffix =
      root ? 0.0
           : partials[static_cast<size_t>(parent)].suffix + emission_[t * labels_ + c] +
                 transitions_[p * labels_ + c];
  partials.push_back({suffix, static_cast<uint32_t>(t - 1), static_cast<int32_t>(p), parent,
                      rank});
  state_.agenda.push_back({best_[(t - 1) * labels_ + p] + suffix, static_cast<uint32_t>(t - 1),
                           static_cast<uint32_t>(partials.size() - 1)});
  std::push_heap(state_.agenda.begin(), state_.agenda.end(), Later);
}

bool BestSequenceSearch::Run(size_t count, std::vector<int>& sequences) {
  if (n_ == 0 || count == 0) return true;
  ScoreBest();
  state_.order.clear();
  state_.lists.assign(n_ * labels_ + 1, {0, 0, 0, false});
  std::vector<Partial>& partials = state_.partials;
  std::vector<Pending>& agenda = state_.agenda;
  partials.clear();
  agenda.clear();
  Extend(-1, 0);
  size_t found = 0;
  while (found < count && !agenda.empty() && !full_) {
    std::pop_heap(agenda.begin(), agenda.end(), Later);
    const uint32_t index = agenda.back().partial;
    agenda.pop_back();
    const Partial partial = partials[index];
    Extend(partial.parent, partial.rank + 1);
    if (partial.token > 0) {
      Extend(static_cast<int32_t>(index), 0);
      continue;
    }
    for (int64_t at = index; at >= 0; at = partials[static_cast<size_t>(at)].parent) {
      sequences.push_back(partials[static_cast<size_t>(at)].label);
    }
    ++found;
  }
  return !full_;
}

}  // namespace

bool BestSequences(const EmissionScores& lattice, const double* transitions, size_t count,
                   std::vector<int>& sequences, ConfidenceState& state, size_t maxPartials) {
  return BestSequenceSearch(lattice, transitions, state, maxPartials).Run(count, sequences);
}

const TransitionFactors& ConfidentDecoder::Factors() const {
  std::call_once(factorsOnce_, [this] {
    const BinaryModel& model = decoder_.TaggingModel();
    factors_ = std::make_unique<TransitionFactors>(model.Transitions(), model.LabelCount(),
                                                   model.CostFactor());
  });
  return *factors_;
}

Status ConfidentDecoder::UsableCostFactor(std::string_view modelPath) const {
  const double costFactor = decoder_.TaggingModel().CostFactor();
  if (costFactor > 0.0 && std::isfinite(costFactor)) return Status();
  // As a stream writes a double, which the message has always shown.
  std::ostringstream line;
  line << "ERROR: model \"" << modelPath << "\" has cost-factor " << costFactor
       << ": probabilities need a positive one";
  return Status::Error(line.str());
}

namespace {

// How a message names a sentence: as line `line` of standard input, or as "a sentence" for 0.
std::string SentenceName(size_t line) {
  return line > 0 ? "line " + std::to_string(line) + " of standard input" : "a sentence";
}

// What a sentence's probabilities take per token: the lattice's two rows, the marginals and
// the emission factors, and for the n-best search up to `best` partials per label.
size_t BytesPerToken(size_t labels, size_t best) {
  const size_t partial = sizeof(ConfidenceState::Partial) + sizeof(ConfidenceState::Pending);
  const size_t perLabel = 4 * sizeof(double) + best * partial;
  if (best > SIZE_MAX / partial || labels > SIZE_MAX / perLabel) return SIZE_MAX;
  return labels * perLabel;
}

}  // namespace

Status ConfidentDecoder::Fits(size_t n, size_t best, size_t line) const {
  const size_t count = decoder_.TaggingModel().LabelCount();
  const size_t perToken = BytesPerToken(count, best);
  if (perToken == 0 || n <= kMaxBytes / perToken) return Status();
  std::string text = "ERROR: " + SentenceName(line) + " has " + std::to_string(n) +
                     " tokens: with the model's " + std::to_string(count) + " labels its ";
  if (best > 0) text += std::to_string(best) + " best sequences and ";
  text += "probabilities need ";
  if (perToken < SIZE_MAX && n <= SIZE_MAX / perToken) {
    text += std::to_string(n * perToken);
  } else {
    text += "more than " + std::to_string(SIZE_MAX);
  }
  text += " bytes, more than the limit of " + std::to_string(kMaxBytes) + ": " +
          (best > 0 ? "ask for fewer sequences or split it" : "split it") +
          " into shorter sentences";
  return Status::Error(text);
}

Status ConfidentDecoder::Tag(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                             bool marginals, size_t best, ScoredTags& out,
                             DecoderState& decoding, ConfidenceState& state, size_t line) const {
  out.marginals.clear();
  out.sequences.clear();
  out.sequenceProbabilities.clear();
  out.probability = 0.0;
  Status status = Fits(tokens.size(), best, line);
  if (!status.Ok()) return status;
  status = decoder_.DecodeLattice(tokens, lexicon, out.labels, decoding);
  if (!status.Ok()) return status;
  const EmissionScores& lattice = decoding.Emissions();
  const TransitionFactors& transitions = Factors();
  double logPartition = 0.0;
  const bool computed = marginals
                            ? Marginals(lattice, transitions, out.marginals, logPartition, state)
                            : LogPartition(lattice, transitions, logPartition, state);
  if (!computed) {
    return Status::Error("ERROR: the probabilities of " + SentenceName(line) +
                         " are out of range: the model's scores are too large");
  }
  const double* trans = decoder_.TaggingModel().Transitions().data();
  const auto probability = [&](std::span<const int> labels) {
    const double log = transitions.costFactor * SequenceScore(lattice, trans, labels);
    return std::min(1.0, std::exp(log - logPartition));
  };
  out.probability = probability(out.labels);
  if (best == 0) return status;

  // The first is the plain tagger's labelling, whatever order equal scores take in the search;
  // the search's own copy of it is skipped.
  const size_t n = tokens.size();
  out.sequences = out.labels;
  out.sequenceProbabilities.push_back(out.probability);
  if (best == 1 || n == 0) return status;
  std::vector<int>& found = state.found;
  found.clear();
  const size_t maxPartials = kMaxBytes / sizeof(ConfidenceState::Partial);
  if (!BestSequences(lattice, trans, best, found, state, maxPartials)) {
    return Status::Error("ERROR: the " + std::to_string(best) + " best sequences of " +
                         SentenceName(line) + " need more than " + std::to_string(kMaxBytes) +
                         " bytes: ask for fewer");
  }
  bool skipped = false;
  for (size_t k = 0; k * n < found.size() && out.SequenceCount() < best; ++k) {
    const std::span<const int> sequence(&found[k * n], n);
    if (!skipped && std::equal(sequence.begin(), sequence.end(), out.labels.begin())) {
      skipped = true;
      continue;
    }
    out.sequences.insert(out.sequences.end(), sequence.begin(), sequence.end());
    out.sequenceProbabilities.push_back(probability(sequence));
  }
  return status;
}

}  // namespace tarsel
