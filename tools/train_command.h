#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"
#include "corpus/corpus_reader.h"
#include "subcommands.h"
#include "train/trainer.h"

namespace tarsel::tools {

// What train is asked to do: its options and its three paths.
struct TrainSettings {
  uint32_t cutoff = 1;  // -f
  train::TrainOptions train;
  std::string heldOut;  // --dev
  std::string init;     // --init
  std::optional<corpus::CorpusFormat> format;
  corpus::TagColumn column = corpus::TagColumn::kUpos;
  std::string templatePath, corpusPath, modelPath;
  std::string plotPath;           // --plot: the learning curve, as SVG
  std::optional<bool> progress;   // --progress, --no-progress
};

// Reads the arguments of train; the threads default to one per core.
ArgumentsRead ReadTrainArguments(std::span<char* const> args, TrainSettings& settings);

// Gets each piece of what training says (whole lines) as it is said.
using TrainEcho = std::function<void(std::string_view text)>;

// Trains a CRF as `settings` say and writes it as a CRF++ text model (and the learning curve
// with --plot). The status holds every line training said, in order: the warnings, the
// report (what was read, a line per iteration, the result, the model written) and the error
// that stopped it. `echo`, when set, gets each line as it is said, so that a command can show
// training as it goes. A progress line while the corpora are read, when wanted, goes to
// standard error and into no status.
Status TrainModel(const TrainSettings& settings, const TrainEcho& echo = {});

}  // namespace tarsel::tools
