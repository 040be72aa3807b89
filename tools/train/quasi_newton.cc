/*
 * Minimises a function of many variables by repeatedly choosing a downhill direction from recent
 * steps and searching along it. Minimize drives the loop: it saves the current point, has
 * LineSearch move x, tests whether to end, then hands the new step pair to Direction, which leaves
 * the next direction in d_. The vector loops go through Pass, while evaluate and progress are
 * called between passes. The methods share g_, d_, the ring and the chunk sums, so one object can
 * run only one minimisation at a time.
 */
#include "train/quasi_newton.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tarsel::train {

namespace {

constexpr double kMinStep = 1e-20;
constexpr double kMaxStep = 1e20;
constexpr double kShorter = 0.5;
constexpr double kLonger = 2.1;

// a'b over [begin, end) in four running sums, so that the adds do not wait on each other;
// the order is fixed by the chunk, not by the thread.
double Dot(const double* a, const double* b, size_t begin, size_t end) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  size_t i = begin;
  for (; i + 4 <= end; i += 4) {
    for (size_t k = 0; k < 4; ++k) s[k] += a[i + k] * b[i + k];
  }
  // The tail joins the first sum: of 10 elements, 8 go through the unrolled loop and the last 2
  // land in s[0].
  for (; i < end; ++i) s[0] += a[i] * b[i];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

QuasiNewton::QuasiNewton(WorkerPool& pool, const Settings& settings)
    : pool_(pool), settings_(settings) {}

std::pair<double, double> QuasiNewton::Pass(
    const std::function<void(size_t, size_t, double*)>& body) {
  const size_t chunk = settings_.chunk;
  // Rounds up, so 70000 elements in chunks of 32768 give 3 chunks, the last ending at n_. The
  // chunk size must not be zero.
  const size_t chunks = (n_ + chunk - 1) / chunk;
  // Bodies may leave their sums unwritten, and without this the totals of the previous pass would
  // come back.
  std::fill(chunkSums_.begin(), chunkSums_.end(), 0.0);
  pool_.Run(chunks, [&](unsigned, size_t c) {
    body(c * chunk, std::min(n_, (c + 1) * chunk), &chunkSums_[2 * c]);
  });
  double first = 0.0, second = 0.0;
  for (size_t c = 0; c < chunks; ++c) {
    first += chunkSums_[2 * c];
    second += chunkSums_[2 * c + 1];
  }
  return {first, second};
}

QuasiNewton::Status QuasiNewton::Minimize(size_t n, double* x, const Evaluate& evaluate,
                                          const Progress& progress, double& f) {
  const Settings& p = settings_;
  const size_t m = static_cast<size_t>(std::max(1, p.history));
  n_ = n;
  chunkSums_.assign(2 * ((n + p.chunk - 1) / p.chunk), 0.0);
  g_.assign(n, 0.0);
  d_.assign(n, 0.0);
  s_.assign(m, {});
  y_.assign(m, {});
  rho_.assign(m, 0.0);
  alpha_.assign(m, 0.0);
  auto norms = [&] {
    return Pass([&](size_t b, size_t e, double* sums) {
      sums[0] = Dot(x, x, b, e);
      sums[1] = Dot(g_.data(), g_.data(), b, e);
    });
  };

  f = evaluate(x, g_.data());
  evaluations_ = 1;
  auto [xx, gg] = norms();
  // Accepting equality catches a zero gradient even with epsilon 0, before the division by its
  // norm below.
  if (std::sqrt(gg) <= p.epsilon * std::max(1.0, std::sqrt(xx))) return Status::kAlreadyMinimal;
  Pass([&](size_t b, size_t e, double*) {
    for (size_t i = b; i < e; ++i) d_[i] = -g_[i];
  });
  double step = 1.0 / std::sqrt(gg);
  size_t stored = 0, next = 0;
  for (int k = 1;; ++k) {
    // Once the ring is full, this slot holds the oldest pair, which is given up here.
    std::vector<double>& xk = s_[next];
    std::vector<double>& gk = y_[next];
    xk.resize(n);
    gk.resize(n);
    const double start = f;
    const double slope = Pass([&](size_t b, size_t e, double* sums) {
      std::copy(x + b, x + e, xk.begin() + static_cast<ptrdiff_t>(b));
      std::copy(g_.begin() + static_cast<ptrdiff_t>(b), g_.begin() + static_cast<ptrdiff_t>(e),
                gk.begin() + static_cast<ptrdiff_t>(b));
      sums[0] = Dot(g_.data(), d_.data(), b, e);
    }).first;
    // Written as a negation so that a NaN slope ends the run too; x has not moved yet.
    if (!(slope < 0.0)) return Status::kAscent;
    if (!LineSearch(x, xk, evaluate, start, slope, step, f)) return Status::kLineSearchFailed;

    std::tie(xx, gg) = norms();
    // Runs before the convergence test, so a stop request wins when both hold.
    if (progress(x, f, k)) return Status::kStopped;
    if (std::sqrt(gg) < p.epsilon * std::max(1.0, std::sqrt(xx))) return Status::kConverged;

    // The new pair in place of x_k and g_k; the Wolfe condition made y's > 0.
    const auto [ys, yy] = Pass([&](size_t b, size_t e, double* sums) {
      for (size_t i = b; i < e; ++i) {
        xk[i] = x[i] - xk[i];
        gk[i] = g_[i] - gk[i];
      }
      sums[0] = Dot(gk.data(), xk.data(), b, e);
      sums[1] = Dot(gk.data(), gk.data(), b, e);
    });
    rho_[next] = 1.0 / ys;
    const size_t newest = next;
    stored = std::min(stored + 1, m);
    next = (next + 1) % m;
    Direction(newest, stored, ys, yy);
    step = 1.0;
  }
}

bool QuasiNewton::LineSearch(double* x, const std::vector<double>& xk, const Evaluate& evaluate,
                             double start, double slope, double& step, double& f) {
  const Settings& p = settings_;
  for (int trial = 1;; ++trial) {
    Pass([&](size_t b, size_t e, double*) {
      for (size_t i = b; i < e; ++i) x[i] = xk[i] + step * d_[i];
    });
    f = evaluate(x, g_.data());
    ++evaluations_;
    bool accepted = false;
    // A NaN value fails the comparison and so counts as a step too long.
    if (!(f <= start + p.ftol * step * slope)) {
      step *= kShorter;
    } else {
      const double now = Pass([&](size_t b, size_t e, double* sums) {
        sums[0] = Dot(g_.data(), d_.data(), b, e);
      }).first;
      // Both slopes are normally negative: from a slope of -10 with wolfe 0.9, the new one must be
      // at least -9, flat enough to show the step was not too short.
      accepted = now >= p.wolfe * slope;
      if (!accepted) step *= kLonger;
    }
    if (accepted) return true;
    // Tests the step already rescaled for the next trial, so an out-of-range step is never
    // evaluated.
    if (trial >= p.maxLineSearch || step < kMinStep || step > kMaxStep) {
      // Only x and f go back; g_ keeps the last trial's gradient, and Minimize returns without
      // reading it.
      Pass([&](size_t b, size_t e, double*) {
        std::copy(xk.begin() + static_cast<ptrdiff_t>(b), xk.begin() + static_cast<ptrdiff_t>(e),
                  x + b);
      });
      f = start;
      return false;
    }
  }
}

// Each pass finishes one update and starts the next dot:
//   q = -g;  for i newest..oldest: alpha_i = rho_i s_i'q,  q -= alpha_i y_i
//   q *= y's / y'y;  for i oldest..newest: beta = rho_i y_i'q,  q += (alpha_i - beta) s_i
void QuasiNewton::Direction(size_t newest, size_t stored, double ys, double yy) {
  const size_t m = s_.size();
  // Adding m first keeps the unsigned subtraction from wrapping: with newest 1, m 6 and age 3 the
  // slot is 4.
  auto slotAt = [&](size_t age) { return (newest + m - age) % m; };  // age 0 the newest
  const size_t oldest = slotAt(stored - 1);
  double dot = Pass([&](size_t b, size_t e, double* sums) {
    for (size_t i = b; i < e; ++i) d_[i] = -g_[i];
    sums[0] = Dot(s_[newest].data(), d_.data(), b, e);
  }).first;
  for (size_t age = 1; age < stored; ++age) {
    const size_t done = slotAt(age - 1), now = slotAt(age);
    alpha_[done] = rho_[done] * dot;
    const double a = alpha_[done];
    dot = Pass([&](size_t b, size_t e, double* sums) {
      const double* yi = y_[done].data();
      for (size_t i = b; i < e; ++i) d_[i] -= a * yi[i];
      sums[0] = Dot(s_[now].data(), d_.data(), b, e);
    }).first;
  }
  alpha_[oldest] = rho_[oldest] * dot;
  const double gamma = ys / yy;
  dot = Pass([&](size_t b, size_t e, double* sums) {
    const double a = alpha_[oldest];
    const double* yi = y_[oldest].data();
    for (size_t i = b; i < e; ++i) d_[i] = (d_[i] - a * yi[i]) * gamma;
    sums[0] = Dot(yi, d_.data(), b, e);
  }).first;
  for (size_t age = stored; age-- > 0;) {
    const size_t now = slotAt(age);
    const double c = alpha_[now] - rho_[now] * dot;
    // After the newest pair no dot is left to prepare, so the last pass only updates d_.
    const double* yn = age > 0 ? y_[slotAt(age - 1)].data() : nullptr;
    dot = Pass([&](size_t b, size_t e, double* sums) {
      const double* si = s_[now].data();
      for (size_t i = b; i < e; ++i) d_[i] += c * si[i];
      if (yn != nullptr) sums[0] = Dot(yn, d_.data(), b, e);
    }).first;
  }
}

}  // namespace tarsel::train
