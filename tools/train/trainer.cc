#include "train/trainer.h"

#include <lbfgs.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "train/crf_objective.h"
#include "train/quasi_newton.h"
#include "train/worker_pool.h"

namespace tarsel::train {

namespace {

using Clock = std::chrono::steady_clock;

// The iterations in a row whose relative change must stay below eta.
constexpr int kCalmIterations = 3;

// liblbfgs's vector of variables.
class LbfgsVector {
 public:
  explicit LbfgsVector(int n) : data_(lbfgs_malloc(n)) {}
  ~LbfgsVector() {
    if (data_ != nullptr) lbfgs_free(data_);
  }
  LbfgsVector(const LbfgsVector&) = delete;
  LbfgsVector& operator=(const LbfgsVector&) = delete;
  lbfgsfloatval_t* Get() const { return data_; }

 private:
  lbfgsfloatval_t* data_;
};

struct Run {
  Run(CrfObjective& objective, WorkerPool& pool, const EncodedCorpus& corpus,
      const EncodedCorpus* heldOut, const FeatureSet& features, const TrainOptions& options)
      : objective(objective),
        pool(pool),
        corpus(corpus),
        heldOut(heldOut),
        features(features),
        options(options) {}

  CrfObjective& objective;
  WorkerPool& pool;
  const EncodedCorpus& corpus;
  const EncodedCorpus* heldOut;
  const FeatureSet& features;
  const TrainOptions& options;
  double l2 = 0.0;
  size_t weights = 0;
  double previous = 0.0;  // objective of the last iteration (of w = 0 before the first)
  bool started = false;
  int calm = 0;
  int iterations = 0;
  double trainingError = 0.0;
  double heldOutAccuracy = -1.0;
  double objectiveValue = 0.0;
  std::string stop;
  Clock::time_point last = Clock::now();
};

double Evaluate(Run& run, const double* x, double* g) {
  const double f = run.objective.Evaluate(x, g, run.l2);
  if (!run.started) {
    run.previous = f;
    run.started = true;
  }
  return f;
}

lbfgsfloatval_t LbfgsEvaluate(void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g,
                              const int n, const lbfgsfloatval_t) {
  Run& run = *static_cast<Run*>(instance);
  const double f = Evaluate(run, x, g);
  for (int i = static_cast<int>(run.weights); i < n; ++i) g[i] = 0.0;
  return f;
}

// Features with at least one weight that is not 0: the transition block counts as one.
// A pass over every weight at each iteration, so shared out too.
size_t ActiveFeatures(const Run& run, const lbfgsfloatval_t* x) {
  constexpr size_t kFeaturesPerItem = 8192;
  const size_t N = run.features.LabelCount();
  const bool transitions = run.features.TransitionOffset() >= 0;
  const size_t base = transitions ? N * N : 0;
  const size_t unigrams = (run.weights - base) / N;
  std::vector<size_t> counts((unigrams + kFeaturesPerItem - 1) / kFeaturesPerItem);
  auto any = [&](size_t from, size_t count) {
    return std::any_of(x + from, x + from + count, [](double w) { return w != 0.0; });
  };
  run.pool.Run(counts.size(), [&](unsigned, size_t item) {
    const size_t last = std::min(unigrams, (item + 1) * kFeaturesPerItem);
    for (size_t f = item * kFeaturesPerItem; f < last; ++f) counts[item] += any(base + f * N, N);
  });
  size_t active = transitions && any(0, base) ? 1 : 0;
  for (size_t c : counts) active += c;
  return active;
}

// Reports iteration k; true when training should stop.
bool Progress(Run& run, const double* x, double fx, int k) {
  run.iterations = k;
  run.objectiveValue = fx;
  const uint64_t tokens = run.corpus.TokenCount();
  const uint64_t errors = run.objective.LastErrors();
  run.trainingError = static_cast<double>(errors) / static_cast<double>(tokens);
  char line[512];
  int used = std::snprintf(line, sizeof line,
                           "iteration %d: objective %.6f, training error %.3f%% (%llu of %llu "
                           "tokens), active features %zu",
                           k, fx, 100.0 * run.trainingError,
                           static_cast<unsigned long long>(errors),
                           static_cast<unsigned long long>(tokens), ActiveFeatures(run, x));
  if (run.heldOut != nullptr && run.heldOut->TokenCount() > 0) {
    const uint64_t wrong = run.objective.CountErrors(*run.heldOut, x);
    const uint64_t all = run.heldOut->TokenCount();
    run.heldOutAccuracy = static_cast<double>(all - wrong) / static_cast<double>(all);
    used += std::snprintf(line + used, sizeof line - used, ", held-out accuracy %.3f%%",
                          100.0 * run.heldOutAccuracy);
  }
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - run.last).count();
  run.last = now;
  std::snprintf(line + used, sizeof line - used, ", %.2f s", seconds);
  if (run.options.afterIteration) {
    run.options.afterIteration({k, fx, run.trainingError, run.heldOutAccuracy, line});
  }

  const double change = run.previous > 0.0 ? std::fabs(run.previous - fx) / run.previous : 0.0;
  run.previous = fx;
  run.calm = change < run.options.eta ? run.calm + 1 : 0;
  if (run.calm >= kCalmIterations) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the relative change of the objective stayed below %g for %d iterations",
                  run.options.eta, kCalmIterations);
    run.stop = reason;
    return true;
  }
  if (k >= run.options.maxIterations) {
    run.stop = "reached the iteration limit (" + std::to_string(run.options.maxIterations) + ")";
    return true;
  }
  return false;
}

int LbfgsProgress(void* instance, const lbfgsfloatval_t* x, const lbfgsfloatval_t*,
                  const lbfgsfloatval_t fx, const lbfgsfloatval_t, const lbfgsfloatval_t,
                  const lbfgsfloatval_t, int, int k, int) {
  return Progress(*static_cast<Run*>(instance), x, fx, k) ? 1 : 0;
}

// liblbfgs's statuses for a line search that found no better point; the weights are then
// those of the last completed iteration.
const char* LineSearchFailure(int status) {
  switch (status) {
    case LBFGSERR_ROUNDING_ERROR:
      return "rounding errors prevent further progress";
    case LBFGSERR_MINIMUMSTEP:
      return "the line search step became smaller than its minimum";
    case LBFGSERR_MAXIMUMSTEP:
      return "the line search step became larger than its maximum";
    case LBFGSERR_MAXIMUMLINESEARCH:
      return "the line search reached its maximum number of evaluations";
    case LBFGSERR_WIDTHTOOSMALL:
      return "the line search interval became too small";
    case LBFGSERR_INCREASEGRADIENT:
      return "the search direction no longer decreases the objective";
    case LBFGSERR_OUTOFINTERVAL:
    case LBFGSERR_INCORRECT_TMINMAX:
    case LBFGSERR_INVALIDPARAMETERS:
      return "the line search failed";
    default:
      return nullptr;
  }
}

// OWL-QN from liblbfgs; its vector is padded to a multiple of 16, as its SSE build wants.
Status MinimizeL1(Run& run, std::vector<double>& w, double& fx) {
  const int n = static_cast<int>((run.weights + 15) / 16 * 16);
  LbfgsVector x(n);
  if (x.Get() == nullptr) {
    return Status::Error("ERROR: out of memory for " + std::to_string(n) + " weights");
  }
  std::copy(w.begin(), w.end(), x.Get());
  std::fill(x.Get() + run.weights, x.Get() + n, 0.0);
  lbfgs_parameter_t param;
  lbfgs_parameter_init(&param);
  // Iterations and the eta rule are counted here; liblbfgs's own gradient test stays.
  param.max_iterations = 0;
  // liblbfgs adds c * ||w||_1 itself and needs the backtracking line search.
  param.orthantwise_c = 1.0 / run.options.cost;
  param.orthantwise_start = 0;
  param.orthantwise_end = n;
  param.linesearch = LBFGS_LINESEARCH_BACKTRACKING;
  lbfgsfloatval_t f = 0.0;
  const int status = lbfgs(n, x.Get(), &f, LbfgsEvaluate, LbfgsProgress, &run, &param);
  std::copy(x.Get(), x.Get() + run.weights, w.begin());
  fx = f;
  if (!run.stop.empty()) return Status();
  if (status == LBFGS_SUCCESS) {
    run.stop = "the gradient fell below liblbfgs's tolerance";
  } else if (status == LBFGS_ALREADY_MINIMIZED) {
    run.stop = "the starting weights are already optimal";
  } else if (const char* failure = LineSearchFailure(status); failure != nullptr &&
                                                             run.iterations > 0) {
    run.stop = std::string(failure) + " (liblbfgs status " + std::to_string(status) +
               "); the weights are those of the last iteration";
  } else {
    return Status::Error("ERROR: L-BFGS failed with liblbfgs status " + std::to_string(status) +
                         " after " + std::to_string(run.iterations) + " iterations");
  }
  return Status();
}

Status MinimizeL2(Run& run, std::vector<double>& w, double& fx) {
  QuasiNewton::Settings settings;
  settings.chunk = std::max<size_t>(1, run.options.vectorChunk);
  QuasiNewton optimizer(run.pool, settings);
  const QuasiNewton::Status status = optimizer.Minimize(
      w.size(), w.data(), [&](const double* x, double* g) { return Evaluate(run, x, g); },
      [&](const double* x, double f, int k) { return Progress(run, x, f, k); }, fx);
  if (!run.stop.empty()) return Status();
  switch (status) {
    case QuasiNewton::Status::kConverged:
      run.stop = "the gradient fell below the tolerance";
      return Status();
    case QuasiNewton::Status::kAlreadyMinimal:
      run.stop = "the starting weights are already optimal";
      return Status();
    case QuasiNewton::Status::kAscent:
    case QuasiNewton::Status::kLineSearchFailed:
      if (run.iterations == 0) break;
      run.stop = status == QuasiNewton::Status::kAscent
                     ? "the search direction no longer decreases the objective"
                     : "the line search found no step that decreases the objective";
      run.stop += "; the weights are those of the last iteration";
      return Status();
    case QuasiNewton::Status::kStopped:
      return Status();
  }
  return Status::Error(
      "ERROR: L-BFGS found no step that decreases the objective from the starting weights");
}

}  // namespace

Status Train(const EncodedCorpus& corpus, const EncodedCorpus* heldOut,
             const FeatureSet& features, const TrainOptions& options, std::vector<double> start,
             TrainResult& result) {
  const size_t weights = features.WeightCount();
  WorkerPool pool(options.threads);
  if (!pool.Error().empty()) return Status::Error("ERROR: " + pool.Error());
  CrfObjective objective(corpus, features.LabelCount(), weights, features.TransitionOffset(),
                         pool, options.blocking);
  Run run(objective, pool, corpus, heldOut, features, options);
  run.weights = weights;
  const bool l1 = options.regularizer == Regularizer::kL1;
  run.l2 = l1 ? 0.0 : 1.0 / options.cost;

  std::vector<double> w = std::move(start);
  w.resize(weights, 0.0);
  double fx = 0.0;
  if (Status minimized = l1 ? MinimizeL1(run, w, fx) : MinimizeL2(run, w, fx); !minimized.Ok()) {
    return minimized;
  }
  result.stop = run.stop;
  result.iterations = run.iterations;
  result.objective = run.iterations > 0 ? run.objectiveValue : fx;
  result.trainingError = run.trainingError;
  result.heldOutAccuracy = run.heldOutAccuracy;
  result.weights.resize(weights);
  for (size_t i = 0; i < weights; ++i) {
    if (!(std::fabs(w[i]) <= FLT_MAX)) {
      return Status::Error("ERROR: training diverged: weight " + std::to_string(i) +
                           " does not fit a float");
    }
    result.weights[i] = static_cast<float>(w[i]);
  }
  const int64_t transitions = features.TransitionOffset();
  const size_t labels = features.LabelCount();
  for (size_t i = 0; i < weights; ++i) {
    const bool transition = transitions >= 0 && i >= static_cast<size_t>(transitions) &&
                            i < static_cast<size_t>(transitions) + labels * labels;
    if (!transition && result.weights[i] != 0.0f && std::fabs(w[i]) < options.prune) {
      result.weights[i] = 0.0f;
      ++result.pruned;
    }
  }
  return Status();
}

}  // namespace tarsel::train
