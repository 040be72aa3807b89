#include "decoding/decoder.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>

#include "common/messages.h"
#include "decoding/viterbi_step.h"

namespace tarsel {

namespace {

void ReportUnexpectedLabel(long label) {
  ErrorStream() << "ERROR: unexpected label (" << label
            << ") from lexicon, please check that it is compatible with model.\n";
}

}  // namespace

Decoder::Decoder(const std::string& modelPath) : tagset("tagset") {
  model.Load(modelPath);
  fillTagset();
}

Decoder::Decoder(const void* data, size_t size, const std::string& name) : tagset("tagset") {
  model.LoadMemory(data, size, name);
  fillTagset();
}

void Decoder::fillTagset() {
  tagset.add("<eps>", 0);
  for (const auto& [label, index] : model.labelIds) tagset.add(label, index + 1);
}

bool Decoder::backPointersFit(size_t n, size_t line) const {
  const size_t count = model.labelCount();
  const size_t perToken = count * (count <= 256 ? 1 : count <= 65536 ? 2 : 4);
  if (perToken == 0 || n <= kMaxBackPointerBytes / perToken) return true;
  ErrorStream() << "ERROR: ";
  if (line > 0) {
    ErrorStream() << "line " << line << " of standard input";
  } else {
    ErrorStream() << "a sentence";
  }
  ErrorStream() << " has " << n << " tokens: with the model's " << count
            << " labels its back-pointers need ";
  if (n <= SIZE_MAX / perToken) {
    ErrorStream() << n * perToken;
  } else {
    ErrorStream() << "more than " << SIZE_MAX;
  }
  ErrorStream() << " bytes, more than the limit of " << kMaxBackPointerBytes
            << ": split it into shorter sentences\n";
  return false;
}

template <class Emit, class Word>
bool Decoder::search(DecoderState& state, size_t n, const Lexicon* lexicon, Emit&& emit,
                     Word&& word, std::vector<int>& labels, Lattice* keep) const {
  const size_t count = model.labelCount();
  if (!backPointersFit(n)) return false;
  if (keep != nullptr) {
    keep->tokens = n;
    keep->labels = count;
    keep->emission.resize(n * count);
  }
  if (count <= 256) return searchWith(state, state.back8, n, lexicon, emit, word, labels, keep);
  if (count <= 65536) {
    return searchWith(state, state.back16, n, lexicon, emit, word, labels, keep);
  }
  return searchWith(state, state.back32, n, lexicon, emit, word, labels, keep);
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

// score[t][c] = max over allowed p of (score[t-1][p] + emission[t][c]) + transition(p, c),
// added in that order; among equal candidates the earliest p in the allowed list wins, and
// among equal final scores the earliest label of the last position's list.
template <class Back, class Emit, class Word>
bool Decoder::searchWith(DecoderState& state, std::vector<Back>& back, size_t n,
                         const Lexicon* lexicon, Emit& emit, Word& word,
                         std::vector<int>& labels, Lattice* keep) const {
  const size_t count = model.labelCount();
  state.previous.resize(count);
  state.emission.resize(count);
  state.scored.resize(count);
  state.argmax.resize(count);
  back.resize(n * count);
  if (lexicon == nullptr && count == 0) {
    ErrorStream() << "ERROR: no tag allowed for word \"" << word(0) << "\"\n";
    return false;
  }

  for (size_t t = 0; t < n; ++t) {
    if (lexicon != nullptr) {
      state.allowedCurrent.clear();
      lexicon->GetTagsForWord(word(t), state.allowedCurrent);
      if (state.allowedCurrent.empty()) {
        ErrorStream() << "ERROR: no tag allowed for word \"" << word(t) << "\"\n";
        return false;
      }
    }
    emit(t, state.emission.data());
    if (keep != nullptr) {
      const std::vector<int>* allowed = lexicon != nullptr ? &state.allowedCurrent : nullptr;
      KeepRow(state.sums.data(), allowed, count, &keep->emission[t * count]);
    }
    if (t == 0) {
      std::swap(state.previous, state.emission);
      std::swap(state.allowedPrevious, state.allowedCurrent);
      continue;
    }
    Back* from = &back[t * count];
    if (lexicon == nullptr) {
      if (model.transitionFloats.empty()) {
        BestPredecessors(count, state.previous.data(), state.emission.data(),
                         model.transitions.data(), state.scored.data(), state.argmax.data());
      } else {
        BestPredecessors(count, state.previous.data(), state.emission.data(),
                         model.transitionFloats.data(), state.scored.data(),
                         state.argmax.data());
      }
      for (size_t c = 0; c < count; ++c) from[c] = static_cast<Back>(state.argmax[c]);
    } else if (!stepAllowed(state, from)) {
      return false;
    }
    std::swap(state.previous, state.scored);
    std::swap(state.allowedPrevious, state.allowedCurrent);
  }

  // state.previous now holds the scores of the last position, allowedPrevious its list.
  long last = -1;
  if (lexicon == nullptr) {
    last = 0;
    for (size_t c = 1; c < count; ++c) {
      if (state.previous[c] > state.previous[last]) last = static_cast<long>(c);
    }
  } else {
    for (int id : state.allowedPrevious) {
      const long c = id - 1L;
      // A one-token sentence meets its ids here first.
      if (c < 0 || c >= static_cast<long>(count)) {
        ReportUnexpectedLabel(c);
        return false;
      }
      if (last < 0 || state.previous[c] > state.previous[last]) last = c;
    }
  }

  labels.resize(n);
  for (size_t t = n; t-- > 0;) {
    labels[t] = static_cast<int>(last);
    last = back[t * count + static_cast<size_t>(last)];
  }
  return true;
}

// One step over the labels the lexicon allows: state.scored[c] and from[c] for each allowed
// c, from the allowed labels of the previous position. False after the message on a tag id
// outside the model.
template <class Back>
bool Decoder::stepAllowed(DecoderState& state, Back* from) const {
  const long labelCount = static_cast<long>(model.labelCount());
  const double* trans = model.transitions.data();
  for (int id : state.allowedCurrent) {
    const long c = id - 1L;
    if (c < 0 || c >= labelCount) {
      ReportUnexpectedLabel(c);
      return false;
    }
    double best = 0.0;
    long bestPrevious = -1;
    for (int previousId : state.allowedPrevious) {
      const long p = previousId - 1L;
      if (p < 0 || p >= labelCount) {
        ReportUnexpectedLabel(p);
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

void Decoder::decodeString(const Sentence& matrix, std::vector<std::string>& tags,
                           const Lexicon* lexicon, int wordColumn) {
  const size_t n = matrix.size();
  if (n == 0) {
    tags.clear();
    return;
  }
  const size_t count = model.labelCount();
  const long size = model.cliqueSize;
  auto emit = [&](size_t t, double* scores) {
    clique_.resize(size > 0 ? static_cast<size_t>(size) : 0);
    for (long k = 0; k < size; ++k) {
      const long row = static_cast<long>(t) - model.cliqueOffset + k;
      clique_[k] = row >= 0 && row < static_cast<long>(n) ? static_cast<int>(row) : -1;
    }
    model.emissions(matrix, clique_, emissionVector_);
    std::copy(emissionVector_.begin(), emissionVector_.begin() + count, scores);
  };
  static const std::string kNoWord;
  auto word = [&](size_t t) -> const std::string& {
    const std::vector<std::string>& row = matrix[t];
    return wordColumn >= 0 && static_cast<size_t>(wordColumn) < row.size() ? row[wordColumn] : kNoWord;
  };
  if (!search(state_, n, lexicon, emit, word, labels_, nullptr)) return;
  tags.assign(n, std::string());
  for (size_t t = 0; t < n; ++t) tags[t] = model.labels[labels_[t]];
}

bool Decoder::decodeTokens(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                           std::vector<int>& labels, DecoderState& state) const {
  return decode(tokens, lexicon, labels, state, false);
}

bool Decoder::decodeLattice(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                            std::vector<int>& labels, DecoderState& state) const {
  return decode(tokens, lexicon, labels, state, true);
}

bool Decoder::decode(const std::vector<std::string_view>& tokens, const Lexicon* lexicon,
                     std::vector<int>& labels, DecoderState& state, bool keep) const {
  if (keep) {
    state.lattice_.tokens = 0;
    state.lattice_.labels = model.labelCount();
  }
  const size_t n = tokens.size();
  labels.clear();
  if (n == 0) return true;
  if (state.scorerModel != &model) {
    state.scorer = model.scorer();
    state.scorerModel = &model;
  }
  state.rows.reset(tokens, model.cliqueSize > 0 ? static_cast<size_t>(model.cliqueSize) : 1);
  TokenScorer& scorer = *state.scorer;
  FeatureRows& rows = state.rows;
  if (keep) state.sums.resize(model.labelCount());
  auto emit = [&](size_t t, double* scores) {
    if (keep) {
      scorer.score(rows, t, scores, state.sums.data());
    } else {
      scorer.score(rows, t, scores);
    }
  };
  auto word = [&](size_t t) -> const std::string& {
    state.word.assign(tokens[t]);
    return state.word;
  };
  return search(state, n, lexicon, emit, word, labels, keep ? &state.lattice_ : nullptr);
}

}  // namespace tarsel
