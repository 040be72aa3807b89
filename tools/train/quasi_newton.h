#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "train/worker_pool.h"

namespace tarsel::train {

// L-BFGS for a smooth objective (CRF-L2), with its vector arithmetic shared out over the
// worker pool: on millions of weights a serial optimizer takes more time than the
// objective's threads. Every sum runs over fixed chunks of the vectors and adds the chunks'
// totals in chunk order, so the iterates are the same bit for bit whatever the threads.
//
// Each iteration searches along d = -H g, H the inverse Hessian of the last `history`
// steps (the two-loop recursion, scaled by y's / y'y), with a backtracking line search that
// takes the first step meeting the Armijo and Wolfe conditions:
//   f(x + a d) <= f(x) + ftol a g'd,   g(x + a d)'d >= wolfe g'd
// halving a step too long, growing one too short by 2.1; the Wolfe condition keeps y's > 0.
// The first iteration tries a = 1 / ||g||, the others a = 1.
class QuasiNewton {
 public:
  enum class Status {
    kStopped,          // the progress callback asked to stop
    kConverged,        // ||g|| < epsilon max(1, ||x||)
    kAlreadyMinimal,   // the same test at the starting point
    kAscent,           // the direction did not go down (rounding at the bottom)
    kLineSearchFailed  // no step met the conditions; x is the last iterate
  };

  // f(x), writing the gradient to g.
  using Evaluate = std::function<double(const double* x, double* g)>;
  // Called after iteration k (from 1) with the new iterate; true stops the run.
  using Progress = std::function<bool(const double* x, double f, int k)>;

  struct Settings {
    int history = 6;
    double epsilon = 1e-5;
    double ftol = 1e-4;
    double wolfe = 0.9;
    int maxLineSearch = 40;
    size_t chunk = size_t{1} << 15;  // elements per item of the vector passes
  };

  QuasiNewton(WorkerPool& pool, const Settings& settings);

  // Minimises from x (n values), leaving the last iterate in x and its value in f.
  Status Minimize(size_t n, double* x, const Evaluate& evaluate, const Progress& progress,
                  double& f);
  // Evaluations the last minimize made, line-search trials included.
  int Evaluations() const { return evaluations_; }

 private:
  // Runs body(begin, end, sums) over the chunks of [0, n) and returns the chunks' sums
  // (two per chunk, 0 where body writes none) added in chunk order.
  std::pair<double, double> Pass(
      const std::function<void(size_t begin, size_t end, double* sums)>& body);

  // The line search of one iteration from x_k (in `xk`, its value `start`) along d, whose
  // slope there is `slope`, from `step` on: true with x, the gradient and f at the step
  // accepted; false with x and f put back to x_k's when no step met the conditions.
  bool LineSearch(double* x, const std::vector<double>& xk, const Evaluate& evaluate,
                  double start, double slope, double& step, double& f);
  // d = -H g by the two-loop recursion over the `stored` pairs, the newest in slot
  // `newest`, whose y's and y'y are `ys` and `yy`.
  void Direction(size_t newest, size_t stored, double ys, double yy);

  WorkerPool& pool_;
  const Settings settings_;
  size_t n_ = 0;
  std::vector<double> chunkSums_;
  int evaluations_ = 0;
  // The gradient at x and the search direction.
  std::vector<double> g_, d_;
  // Step s_i = x_{i+1} - x_i and gradient change y_i in a ring; during a line search the
  // slot being replaced holds x_k and g_k instead, so that no other vector is needed.
  std::vector<std::vector<double>> s_, y_;
  std::vector<double> rho_, alpha_;
};

}  // namespace tarsel::train
