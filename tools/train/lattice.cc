#include "train/lattice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarsel::train {

namespace {

// Scales below this, or betas that are no longer finite, send a sentence to log space.
constexpr double kSmallestScale = 1e-280;

double LogSumExp(const double* v, size_t count) {
  double top = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < count; ++i) top = std::max(top, v[i]);
  if (!std::isfinite(top)) return top;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += std::exp(v[i] - top);
  // cppcheck-suppress invalidFunctionArg ; the largest element adds exp(0) = 1, so sum >= 1
  return top + std::log(sum);
}

}  // namespace

void Transitions::Set(size_t labelCount, const double* weights) {
  labels = labelCount;
  const size_t cells = labelCount * labelCount;
  score.assign(cells, 0.0);
  if (weights != nullptr) std::copy(weights, weights + cells, score.begin());
  largest = cells == 0 ? 0.0 : *std::max_element(score.begin(), score.end());
  shifted.resize(cells);
  for (size_t i = 0; i < cells; ++i) shifted[i] = std::exp(score[i] - largest);
}

void Lattice::Reserve(size_t n, size_t labels) {
  const size_t cells = n * labels;
  if (psi_.size() < cells) {
    psi_.resize(cells);
    alpha_.resize(cells);
    beta_.resize(cells);
    weighted_.resize(cells);
    back_.resize(cells);
  }
  if (scale_.size() < n) scale_.resize(n);
  if (column_.size() < labels) column_.resize(labels);
}

// Scaled forward-backward, with psi_t(y) = exp(e_t(y) - m_t), m_t = max_y e_t(y), and
// M(p, y) = exp(T(p, y) - T_max):
//   a_0(y) = psi_0(y) / c_0
//   a_t(y) = psi_t(y) * sum_p a_{t-1}(p) M(p, y) / c_t,   c_t making sum_y a_t(y) = 1
//   b_{n-1}(y) = 1,   b_t(p) = sum_y M(p, y) psi_{t+1}(y) b_{t+1}(y) / c_{t+1}
//   log Z = sum_t (m_t + log c_t) + (n - 1) T_max
//   P(y_t = y) = a_t(y) b_t(y)
//   P(y_{t-1} = p, y_t = y) = a_{t-1}(p) M(p, y) psi_t(y) b_t(y) / c_t
bool Lattice::Scaled(size_t n, const double* e, const Transitions& tr, double* marginals,
                     double* pairs, double& logZ) {
  const size_t N = tr.labels;
  const double* M = tr.shifted.data();
  logZ = 0.0;
  for (size_t t = 0; t < n; ++t) {
    const double* et = e + t * N;
    double* psi = &psi_[t * N];
    double* a = &alpha_[t * N];
    const double m = *std::max_element(et, et + N);
    for (size_t y = 0; y < N; ++y) psi[y] = std::exp(et[y] - m);
    if (t == 0) {
      std::copy(psi, psi + N, a);
    } else {
      const double* before = a - N;
      std::fill(a, a + N, 0.0);
      for (size_t p = 0; p < N; ++p) {
        const double from = before[p];
        const double* row = M + p * N;
        for (size_t y = 0; y < N; ++y) a[y] += from * row[y];
      }
      for (size_t y = 0; y < N; ++y) a[y] *= psi[y];
    }
    double c = 0.0;
    for (size_t y = 0; y < N; ++y) c += a[y];
    if (!(c >= kSmallestScale) || !std::isfinite(c)) return false;
    const double inverse = 1.0 / c;
    for (size_t y = 0; y < N; ++y) a[y] *= inverse;
    scale_[t] = c;
    logZ += m + std::log(c);
  }
  logZ += static_cast<double>(n - 1) * tr.largest;

  std::fill(&beta_[(n - 1) * N], &beta_[n * N], 1.0);
  for (size_t t = n - 1; t > 0; --t) {
    // weighted_t(y) = psi_t(y) b_t(y) / c_t, used again for the pair marginals.
    double* w = &weighted_[t * N];
    const double* psi = &psi_[t * N];
    const double* b = &beta_[t * N];
    const double inverse = 1.0 / scale_[t];
    for (size_t y = 0; y < N; ++y) w[y] = psi[y] * b[y] * inverse;
    double* bt = &beta_[(t - 1) * N];
    double sum = 0.0;
    for (size_t p = 0; p < N; ++p) {
      const double* row = M + p * N;
      double v = 0.0;
      for (size_t y = 0; y < N; ++y) v += row[y] * w[y];
      bt[p] = v;
      sum += v;
    }
    if (!std::isfinite(sum)) return false;
  }

  for (size_t i = 0; i < n * N; ++i) marginals[i] = alpha_[i] * beta_[i];
  if (pairs != nullptr) {
    for (size_t t = 1; t < n; ++t) {
      const double* a = &alpha_[(t - 1) * N];
      const double* w = &weighted_[t * N];
      for (size_t p = 0; p < N; ++p) {
        const double from = a[p];
        const double* row = M + p * N;
        double* out = pairs + p * N;
        for (size_t y = 0; y < N; ++y) out[y] += from * row[y] * w[y];
      }
    }
  }
  return true;
}

// The same quantities in log space, for the rare sentence the scaled form cannot hold:
//   la_0(y) = e_0(y),  la_t(y) = e_t(y) + lse_p (la_{t-1}(p) + T(p, y)),  log Z = lse_y la_{n-1}(y)
//   lb_{n-1}(y) = 0,   lb_t(p) = lse_y (T(p, y) + e_{t+1}(y) + lb_{t+1}(y))
//   P(y_t = y) = exp(la_t(y) + lb_t(y) - log Z)
//   P(y_{t-1} = p, y_t = y) = exp(la_{t-1}(p) + T(p, y) + e_t(y) + lb_t(y) - log Z)
double Lattice::LogDomain(size_t n, const double* e, const Transitions& tr, double* marginals,
                          double* pairs) {
  const size_t N = tr.labels;
  const double* T = tr.score.data();
  double* column = column_.data();
  std::copy(e, e + N, alpha_.begin());
  for (size_t t = 1; t < n; ++t) {
    const double* before = &alpha_[(t - 1) * N];
    double* la = &alpha_[t * N];
    for (size_t y = 0; y < N; ++y) {
      for (size_t p = 0; p < N; ++p) column[p] = before[p] + T[p * N + y];
      la[y] = e[t * N + y] + LogSumExp(column, N);
    }
  }
  const double logZ = LogSumExp(&alpha_[(n - 1) * N], N);
  std::fill(&beta_[(n - 1) * N], &beta_[n * N], 0.0);
  for (size_t t = n - 1; t > 0; --t) {
    const double* lb = &beta_[t * N];
    for (size_t p = 0; p < N; ++p) {
      for (size_t y = 0; y < N; ++y) column[y] = T[p * N + y] + e[t * N + y] + lb[y];
      beta_[(t - 1) * N + p] = LogSumExp(column, N);
    }
  }
  for (size_t i = 0; i < n * N; ++i) marginals[i] = std::exp(alpha_[i] + beta_[i] - logZ);
  if (pairs != nullptr) {
    for (size_t t = 1; t < n; ++t) {
      for (size_t p = 0; p < N; ++p) {
        const double from = alpha_[(t - 1) * N + p];
        for (size_t y = 0; y < N; ++y) {
          pairs[p * N + y] +=
              std::exp(from + T[p * N + y] + e[t * N + y] + beta_[t * N + y] - logZ);
        }
      }
    }
  }
  return logZ;
}

double Lattice::ForwardBackward(size_t n, const double* e, const Transitions& tr,
                                double* marginals, double* pairs, bool logSpace) {
  Reserve(n, tr.labels);
  double logZ = 0.0;
  if (!logSpace && Scaled(n, e, tr, marginals, pairs, logZ)) return logZ;
  return LogDomain(n, e, tr, marginals, pairs);
}

// delta_0(y) = e_0(y),  delta_t(y) = max_p (delta_{t-1}(p) + T(p, y)) + e_t(y)
void Lattice::Viterbi(size_t n, const double* e, const Transitions& tr, uint32_t* best) {
  Reserve(n, tr.labels);
  const size_t N = tr.labels;
  const double* T = tr.score.data();
  double* delta = alpha_.data();
  std::copy(e, e + N, delta);
  for (size_t t = 1; t < n; ++t) {
    const double* before = delta + (t - 1) * N;
    double* now = delta + t * N;
    uint32_t* back = &back_[t * N];
    for (size_t y = 0; y < N; ++y) {
      double top = before[0] + T[y];
      uint32_t from = 0;
      for (size_t p = 1; p < N; ++p) {
        const double candidate = before[p] + T[p * N + y];
        if (candidate > top) {
          top = candidate;
          from = static_cast<uint32_t>(p);
        }
      }
      now[y] = top + e[t * N + y];
      back[y] = from;
    }
  }
  const double* last = delta + (n - 1) * N;
  uint32_t label = static_cast<uint32_t>(std::max_element(last, last + N) - last);
  for (size_t t = n; t-- > 0;) {
    best[t] = label;
    if (t > 0) label = back_[t * N + label];
  }
}

}  // namespace tarsel::train
