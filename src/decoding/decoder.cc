#include "decoding/decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "common/model_names.h"
#include "decoding/viterbi_step.h"

namespace tarsel {

namespace {

Status UnexpectedLabel(long label) {
  return Status::Error("ERROR: unexpected label (" + std::to_string(label) +
                       ") from lexicon, please check that it is compatible with model.");
}

Status NoTagAllowed(const std::string& word) {
  return Status::Error("ERROR: no tag allowed for word \"" + word + "\"");
}

}  // namespace

Decoder::Decoder() : tagset_("tagset") { FillTagset(); }

Status Decoder::Load(const std::string& modelPath) {
  // A model may be named (en-ewt-upos, en) wherever a path is taken.
  Status status = model_.Load(ModelFilePath(modelPath));
  FillTagset();
  return status;
}

Status Decoder::LoadMemory(const void* data, size_t size, const std::string& name) {
  Status status = model_.LoadMemory(data, size, name);
  FillTagset();
  return status;
}

void Decoder::FillTagset() {
  tagset_ = Symbols("tagset");
  tagset_.Add("<eps>", 0);
  for (const auto& [label, index] : model_.LabelIds()) tagset_.Add(label, index + 1);
}

Status Decoder::BackPointersFit(size_t n, size_t line) const {
  const size_t count = model_.LabelCount();
  const size_t perToken = count * (count <= 256 ? 1 : count <= 65536 ? 2 : 4);
  if (perToken == 0 || n <= kMaxBackPointerBytes / perToken) return Status();
  const std::string sentence =
      line > 0 ? "line " + std::to_string(line) + " of standard input" : "a sentence";
  const std::string bytes = n <= SIZE_MAX / perToken ? std::to_string(n * perToken)
                                                     : "more than " + std::to_string(SIZE_MAX);
  return Status::Error("ERROR: " + sentence + " has " + std::to_string(n) +
                       " tokens: with the model's " + std::to_string(count) +
                       " labels its back-pointers need " + bytes +
                       " bytes, more than the limit of " + std::to_string(kMaxBackPointerBytes) +
                       ": split it into shorter sentences");
}

template <class Emit, class Word>
Status Decoder::Search(DecoderState& state, size_t n, const Lexicon* lexicon, Emit& emit,
                       Word& word, std::vector<int>& labels, EmissionScores* keep) const {
  const size_t count = model_.LabelCount();
  Status fit = BackPointersFit(n);
  if (!fit.Ok()) return fit;
  if (keep != nullptr) {
    keep->tokens = n;
    keep->labels = count;
    keep->emission.resize(n * count);
  }
  if (count <= 256) return SearchWith(state, state.back8, n, lexicon, emit, word, labels, keep);
  if (count <= 65536) {
    return SearchWith(state, state.back16, n, lexicon, emit, word, labels, keep);
  }
  return SearchWith(state, state.back32, n, lexicon, emit, word, labels, keep);
}

namespace {

// Copies a token's scores into a lattice row: all of them, or with a lexicon the allowed
// labels' only (ids from 1; one outside the model is left to the search to report).
void KeepRow(const float* scores, const std::vector<int>* allowed, size_t count, double* row) {
  if (allowed == nullptr) {
    std::copy(scores, scores + count, row);
    return;
  }
  std::fill(row, row + count, -std::numeric_limits<double>::infinity());
  for (int id : *allowed) {
    if (id >= 1 && static_cast<size_t>(id) <= count) row[id - 1] = scores[id - 1];
  }
}

}  // namespace

// Inlined by force: a call per token, which g++ otherwise makes, costs the plain search 1%.
template <class Emit, class Word>
[[gnu::always_inline]] inline bool Decoder::ScoreToken(DecoderState& state, size_t t, const Lexicon* lexicon, Emit& emit,
                         Word& word, EmissionScores* keep, Status& status) const {
  if (lexicon != nullptr) {
    state.allowedCurrent.clear();
    lexicon->GetTagsForWord(word(t), state.allowedCurrent);
    if (state.allowedCurrent.empty()) {
      status = NoTagAllowed(word(t));
      return false;
    }
  }
  emit(t, state.emission.data());
  if (keep != nullptr) {
    const size_t count = model_.LabelCount();
    const std::vector<int>* allowed = lexicon != nullptr ? &state.allowedCurrent : nullptr;
    KeepRow(state.sums.data(), allowed, count, &keep->emission[t * count]);
  }
  return true;
}

// score[t][c] = max over allowed p of (score[t-1][p] + emission[t][c]) + transition(p, c),
// added in that order; among equal candidates the earliest p in the allowed list wins, and
// among equal final scores the earliest label of the last position's list.
template <class Back, class Emit, class Word>
Status Decoder::SearchWith(DecoderState& state, std::vector<Back>& back, size_t n,
                           const Lexicon* lexicon, Emit& emit, Word& word,
                           std::vector<int>& labels, EmissionScores* keep) const {
  const size_t count = model_.LabelCount();
  state.previous.resize(count);
  state.emission.resize(count);
  state.scored.resize(count);
  state.argmax.resize(count);
  back.resize(n * count);
  if (lexicon == nullptr && count == 0) return NoTagAllowed(word(0));

  Status status;
  for (size_t t = 0; t < n; ++t) {
    if (!ScoreToken(state, t, lexicon, emit, word, keep, status)) return status;
    if (t == 0) {
      std::swap(state.previous, state.emission);
      std::swap(state.allowedPrevious, state.allowedCurrent);
      continue;
    }
    Back* from = &back[t * count];
    if (lexicon == nullptr) {
      StepAll(state, from);
    } else if (!StepAllowed(state, from, status)) {
      return status;
    }
    std::swap(state.previous, state.scored);
    std::swap(state.allowedPrevious, state.allowedCurrent);
  }

  long last = BestLast(state, lexicon, status);
  if (last < 0) return status;
  labels.resize(n);
  for (size_t t = n; t-- > 0;) {
    labels[t] = static_cast<int>(last);
    last = back[t * count + static_cast<size_t>(last)];
  }
  return status;
}

template <class Back>
void Decoder::StepAll(DecoderState& state, Back* from) const {
  const size_t count = model_.LabelCount();
  if (model_.TransitionFloats().empty()) {
    BestPredecessors(count, state.previous.data(), state.emission.data(),
                     model_.Transitions().data(), state.scored.data(), state.argmax.data());
  } else {
    BestPredecessors(count, state.previous.data(), state.emission.data(),
                     model_.TransitionFloats().data(), state.scored.data(), state.argmax.data());
  }
  for (size_t c = 0; c < count; ++c) from[c] = static_cast<Back>(state.argmax[c]);
}

// state.scored[c] and from[c] for each allowed c, from the allowed labels of the previous
// position.
template <class Back>
bool Decoder::StepAllowed(DecoderState& state, Back* from, Status& status) const {
  const long labelCount = static_cast<long>(model_.LabelCount());
  const double* trans = model_.Transitions().data();
  for (int id : state.allowedCurrent) {
    const long c = id - 1L;
    if (c < 0 || c >= labelCount) {
      status = UnexpectedLabel(c);
      return false;
    }
    double best = 0.0;
    long bestPrevious = -1;
    for (int previousId : state.allowedPrevious) {
      const long p = previousId - 1L;
      if (p < 0 || p >= labelCount) {
        status = UnexpectedLabel(p);
        return false;
      }
      const double candidate =
          (state.previous[p] + state.emission[c]) + trans[p * labelCount + c];
      if (bestPrevious < 0 || candidate > best) {
        best = candidate;
        bestPrevious = p;
      }
    }
    state.scored[c] = best;
    from[c] = static_cast<Back>(bestPrevious);
  }
  return true;
}

// state.previous holds the scores of the last position, allowedPrevious its list.
long Decoder::BestLast(const DecoderState& state, const Lexicon* lexicon, Status& status) const {
  const size_t count = model_.LabelCount();
  long last = -1;
  if (lexicon == nullptr) {
    last = 0;
    for (size_t c = 1; c < count; ++c) {
      if (state.previous[c] > state.previous[last]) last = static_cast<long>(c);
    }
    return last;
  }
  for (int id : state.allowedPrevious) {
    const long c = id - 1L;
    // A one-token sentence meets its ids here first.
    if (c < 0 || c >= static_cast<long>(count)) {
      status = UnexpectedLabel(c);
      return -1;
    }
    if (last < 0 || state.previous[c] > state.previous[last]) last = c;
  }
  return last;
}

Status Decoder::DecodeTokens(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                             std::vector<int>& labels, DecoderState& state) const {
  return Decode(tokens, lexicon, labels, state, false);
}

Status Decoder::DecodeLattice(const std::vector<std::string_view>& tokens,
                              const Lexicon* lexicon, std::vector<int>& labels,
                              DecoderState& state) const {
  return Decode(tokens, lexicon, labels, state, true);
}

Status Decoder::Decode(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                       std::vector<int>& labels, DecoderState& state, bool keep) const {
  if (keep) {
    state.lattice_.tokens = 0;
    state.lattice_.labels = model_.LabelCount();
  }
  const size_t n = tokens.size();
  labels.clear();
  if (n == 0) return Status();
  if (state.scorerModel != &model_) {
    state.scorer = model_.Scorer();
    state.scorerModel = &model_;
  }
  const int cliqueSize = model_.CliqueSize();
  state.rows.Reset(tokens, cliqueSize > 0 ? static_cast<size_t>(cliqueSize) : 1);
  TokenScorer& scorer = *state.scorer;
  FeatureRows& rows = state.rows;
  if (keep) state.sums.resize(model_.LabelCount());
  auto emit = [&](size_t t, double* scores) {
    if (keep) {
      scorer.Score(rows, t, scores, state.sums.data());
    } else {
      scorer.Score(rows, t, scores);
    }
  };
  auto word = [&](size_t t) -> const std::string& {
    state.word.assign(tokens[t]);
    return state.word;
  };
  return Search(state, n, lexicon, emit, word, labels, keep ? &state.lattice_ : nullptr);
}

}  // namespace tarsel
