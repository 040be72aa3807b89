#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsel::train {

// The transition scores of one evaluation, shared read-only by every sentence: the log
// scores, and their exponentials shifted by the largest so that none overflows.
struct Transitions {
  size_t labels = 0;
  std::vector<double> score;    // score[p * labels + y]: label p followed by label y
  std::vector<double> shifted;  // exp(score - largest)
  double largest = 0.0;

  // From the N x N weights at `weights`, or all 0 when `weights` is null.
  void Set(size_t labelCount, const double* weights);
};

// Forward-backward and Viterbi over one sentence at a time, with working arrays that grow
// to the longest sentence and are then reused: no allocation per sentence.
class Lattice {
 public:
  // Computes log Z of a sentence of n tokens with emission scores e[t * N + y], writes the
  // marginals P(y_t = y) to marginals[t * N + y] and, when `pairs` is not null, adds the
  // pair marginals P(y_{t-1} = p, y_t = y) over t = 1..n-1 to pairs[p * N + y].
  // Scaled arithmetic, falling back to log space for a sentence whose scales leave the
  // range of doubles; `logSpace` forces the fallback.
  double ForwardBackward(size_t n, const double* e, const Transitions& tr, double* marginals,
                         double* pairs, bool logSpace = false);

  // Writes the best label sequence (ties to the lowest label, as the tagger breaks them).
  void Viterbi(size_t n, const double* e, const Transitions& tr, uint32_t* best);

 private:
  bool Scaled(size_t n, const double* e, const Transitions& tr, double* marginals, double* pairs,
              double& logZ);
  double LogDomain(size_t n, const double* e, const Transitions& tr, double* marginals,
                   double* pairs);
  void Reserve(size_t n, size_t labels);

  std::vector<double> psi_, alpha_, beta_, weighted_, scale_, column_;
  std::vector<uint32_t> back_;
};

}  // namespace tarsel::train
