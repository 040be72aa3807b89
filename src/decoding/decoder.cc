#include "decoding/decoder.h"

#include <iostream>

namespace tarsel {

namespace {

void ReportUnexpectedLabel(int label) {
  std::cerr << "ERROR: unexpected label (" << label
            << ") from lexicon, please check that it is compatible with model.\n";
}

}  // namespace

Decoder::Decoder(const std::string& modelPath) : tagset("tagset") {
  model.Load(modelPath);
  tagset.add("<eps>", 0);
  for (const auto& [label, index] : model.labelIds) tagset.add(label, index + 1);
}

void Decoder::scorePosition(const Sentence& matrix, size_t t) {
  const long n = static_cast<long>(matrix.size());
  const int size = model.cliqueSize;
  clique_.resize(size > 0 ? static_cast<size_t>(size) : 0);
  for (int k = 0; k < size; ++k) {
    long row = static_cast<long>(t) - model.cliqueOffset + k;
    clique_[k] = row >= 0 && row < n ? static_cast<int>(row) : -1;
  }
  model.emissions(matrix, clique_, emission_);
  const size_t labels = model.labelCount();
  std::copy(emission_.begin(), emission_.begin() + labels, score_.begin() + t * labels);
}

// score[t][c] = max_p (score[t-1][p] + emission[t][c]) + transition(p, c), over every label;
// the earliest p wins among equal candidates.
bool Decoder::decodeAllLabels(const Sentence& matrix) {
  const size_t n = matrix.size();
  const size_t labels = model.labelCount();
  const double* trans = model.transitions.data();
  best_.resize(labels);
  for (size_t t = 0; t < n; ++t) {
    scorePosition(matrix, t);
    if (t == 0) continue;
    const double* prev = &score_[(t - 1) * labels];
    double* cur = &score_[t * labels];
    int* back = &back_[t * labels];
    // p outermost keeps the inner loop over contiguous rows, in the same candidate order.
    for (size_t c = 0; c < labels; ++c) {
      best_[c] = (prev[0] + cur[c]) + trans[c];
      back[c] = 0;
    }
    for (size_t p = 1; p < labels; ++p) {
      const double* row = trans + p * labels;
      const double from = prev[p];
      for (size_t c = 0; c < labels; ++c) {
        double candidate = (from + cur[c]) + row[c];
        if (candidate > best_[c]) {
          best_[c] = candidate;
          back[c] = static_cast<int>(p);
        }
      }
    }
    std::copy(best_.begin(), best_.end(), cur);
  }
  return true;
}

bool Decoder::decodeAllowed(const Sentence& matrix, const Lexicon* lexicon, int wordColumn) {
  const size_t n = matrix.size();
  const long labels = static_cast<long>(model.labelCount());
  const double* trans = model.transitions.data();
  static const std::string kNoWord;
  if (allowed_.size() < n) allowed_.resize(n);
  for (size_t t = 0; t < n; ++t) {
    const std::vector<std::string>& row = matrix[t];
    const std::string& word =
        wordColumn >= 0 && static_cast<size_t>(wordColumn) < row.size() ? row[wordColumn] : kNoWord;
    std::vector<int>& allowed = allowed_[t];
    allowed.clear();
    lexicon->GetTagsForWord(word, allowed);
    if (allowed.empty()) {
      std::cerr << "ERROR: no tag allowed for word \"" << word << "\"\n";
      return false;
    }
    scorePosition(matrix, t);
    if (t == 0) continue;
    const std::vector<int>& before = allowed_[t - 1];
    const double* prev = &score_[(t - 1) * labels];
    double* cur = &score_[t * labels];
    for (int id : allowed) {
      const long c = id - 1L;
      if (c < 0 || c >= labels) {
        ReportUnexpectedLabel(static_cast<int>(c));
        return false;
      }
      double best = 0.0;
      int bestPrevious = -1;
      for (int previousId : before) {
        const long p = previousId - 1L;
        if (p < 0 || p >= labels) {
          ReportUnexpectedLabel(static_cast<int>(p));
          return false;
        }
        double candidate = (prev[p] + cur[c]) + trans[p * labels + c];
        if (bestPrevious < 0 || candidate > best) {
          best = candidate;
          bestPrevious = static_cast<int>(p);
        }
      }
      cur[c] = best;
      back_[t * labels + c] = bestPrevious;
    }
  }
  // A one-token sentence has not yet checked its ids.
  if (n == 1) {
    for (int id : allowed_[0]) {
      if (id - 1L < 0 || id - 1L >= labels) {
        ReportUnexpectedLabel(id - 1);
        return false;
      }
    }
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
  const size_t labels = model.labelCount();
  score_.assign(n * labels, 0.0);
  back_.assign(n * labels, 0);

  int last = -1;
  if (lexicon != nullptr) {
    if (!decodeAllowed(matrix, lexicon, wordColumn)) return;
    const double* final = &score_[(n - 1) * labels];
    for (int id : allowed_[n - 1]) {
      if (last < 0 || final[id - 1] > final[last]) last = id - 1;
    }
  } else {
    if (labels == 0) {
      std::cerr << "ERROR: no tag allowed for word \"" << matrix[0][0] << "\"\n";
      return;
    }
    decodeAllLabels(matrix);
    const double* final = &score_[(n - 1) * labels];
    last = 0;
    for (size_t c = 1; c < labels; ++c) {
      if (final[c] > final[last]) last = static_cast<int>(c);
    }
  }

  tags.assign(n, std::string());
  int c = last;
  for (size_t t = n; t-- > 0;) {
    tags[t] = model.labels[c];
    c = back_[t * labels + c];
  }
}

}  // namespace tarsel
