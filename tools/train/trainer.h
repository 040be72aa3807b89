#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "train/crf_objective.h"
#include "train/feature_set.h"

namespace tarsel::train {

enum class Regularizer { kL2, kL1 };

// What one iteration reached, for a watcher of training.
struct IterationFigures {
  int iteration = 0;
  double objective = 0.0;
  double trainingError = 0.0;     // a share of the training tokens
  double heldOutAccuracy = -1.0;  // a share of the held-out tokens, -1 without them
  // The iteration's line of the training report, without its newline: the figures, the
  // active features and the iteration's time.
  std::string report;
};

struct TrainOptions {
  double cost = 1.0;                    // C
  Regularizer regularizer = Regularizer::kL2;
  double eta = 1e-4;                    // relative change of the objective that counts as none
  int maxIterations = 10000;
  // After training, the feature weights (not the transitions) smaller than this in magnitude
  // become 0, which the binary compiler drops: an L2 model made small enough to ship.
  double prune = 0.0;
  unsigned threads = 1;
  // How the passes cut their work; tests make the pieces tiny.
  Blocking blocking;
  size_t vectorChunk = size_t{1} << 15;  // weights per item of the optimizer's passes
  // Called after each iteration, when set.
  std::function<void(const IterationFigures&)> afterIteration;
};

struct TrainResult {
  std::vector<float> weights;
  int iterations = 0;
  double objective = 0.0;
  double trainingError = 0.0;  // share of training tokens wrong at the last iteration
  double heldOutAccuracy = -1.0;  // share of held-out tokens right, -1 without them
  std::string stop;            // why training stopped
  size_t pruned = 0;           // feature weights that `prune` set to 0
};

// Minimises
//   CRF-L2: L(w) = sum_s -log P(y_s | x_s) + ||w||^2 / (2C)
//   CRF-L1: L(w) = sum_s -log P(y_s | x_s) + ||w||_1 / C
// with L-BFGS (QuasiNewton, whose passes use the threads too) for L2 and liblbfgs's OWL-QN
// for L1, starting from `start` (the WeightCount() values; empty for w = 0), and stops when
// the relative change of L stays below `eta` for three iterations in a row, at the
// iteration limit, or when the optimizer stops. The result is the same bit for bit whatever
// the threads. Each iteration's figures go to `options.afterIteration`; with `heldOut`, they
// also give its token accuracy. Then the feature weights below `prune` in magnitude are set
// to 0. Failed with the error when no weights came out.
Status Train(const EncodedCorpus& corpus, const EncodedCorpus* heldOut,
             const FeatureSet& features, const TrainOptions& options, std::vector<double> start,
             TrainResult& result);

}  // namespace tarsel::train
