// rer_udarod-tool train [options] TEMPLATE CORPUS MODEL: trains a linear-chain CRF and writes
// it as a CRF++ text model. Progress goes to standard error; standard output stays empty.

#include "train_command.h"

#include <sched.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "corpus/corpus_reader.h"
#include "options.h"
#include "plot_files.h"
#include "plots.h"
#include "progress.h"
#include "subcommands.h"
#include "tool_paths.h"
#include "train/feature_set.h"
#include "train/model_text.h"
#include "train/starting_model.h"
#include "train/template_set.h"
#include "train/trainer.h"

namespace tarsel::tools {

namespace {

// A printf-style line of the training report.
[[gnu::format(printf, 1, 2)]] std::string Printed(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

using corpus::CorpusFormat;
using corpus::CorpusReader;
using corpus::TagColumn;

constexpr std::string_view kName = "train";
constexpr unsigned kMostThreads = 1024;

// -f, -c, -a, -e, -m, --prune and -p: the figures of training.
void DeclareTrainingOptions(Options& options, TrainSettings& settings) {
  train::TrainOptions& training = settings.train;
  options.Value({"-f", "--freq"}, [&](std::string_view value) {
    return (ParseNumber(value, settings.cutoff) && settings.cutoff >= 1) ||
           options.Wants("a whole number of at least 1");
  });
  options.Value({"-c", "--cost"}, [&](std::string_view value) {
    double& cost = training.cost;
    if (!ParseNumber(value, cost) || !(cost > 0.0) || !std::isfinite(cost)) {
      return options.Wants("a number greater than 0");
    }
    // The objective divides by the cost: a cost too small for that would train to NaN.
    return std::isfinite(1.0 / cost) ||
           options.Wants("a number greater than 0 whose inverse is finite");
  });
  options.Value({"-a", "--algorithm"}, [&](std::string_view value) {
    if (value == "CRF-L2" || value == "CRF") {
      training.regularizer = train::Regularizer::kL2;
    } else if (value == "CRF-L1") {
      training.regularizer = train::Regularizer::kL1;
    } else {
      return options.Wants("CRF-L2 or CRF-L1");
    }
    return true;
  });
  options.Value({"-e", "--eta"}, [&](std::string_view value) {
    double& eta = training.eta;
    return (ParseNumber(value, eta) && eta >= 0.0 && std::isfinite(eta)) ||
           options.Wants("a number of at least 0");
  });
  options.Value({"-m", "--max-iterations"}, [&](std::string_view value) {
    return (ParseNumber(value, training.maxIterations) && training.maxIterations >= 1) ||
           options.Wants("a whole number of at least 1");
  });
  options.Value({"--prune"}, [&](std::string_view value) {
    double& prune = training.prune;
    return (ParseNumber(value, prune) && prune >= 0.0 && std::isfinite(prune)) ||
           options.Wants("a number of at least 0");
  });
  options.Value({"-p", "--threads"}, [&](std::string_view value) {
    return (ParseNumber(value, training.threads) && training.threads >= 1 &&
            training.threads <= kMostThreads) ||
           options.Wants("a whole number from 1 to 1024");
  });
}

// The cores this process may run on (taskset, a container's cpuset), not the machine's: more
// threads than those would only take turns.
unsigned UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&cores));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* Describe(train::Regularizer regularizer) {
  return regularizer == train::Regularizer::kL1 ? "CRF-L1" : "CRF-L2";
}

// A corpus read for training, with a progress line while it is read when one is wanted.
class CorpusInput {
 public:
  CorpusInput(const std::string& path, CorpusFormat format, std::optional<bool> wanted)
      : progress_(Progress::Choose(wanted), "reading \"" + path + "\"", InputSize(path),
                  format == CorpusFormat::kConllu),
        watched_(ProgressMode(wanted)) {}
  Status Open(const std::string& path) {
    Status opened = in_.Open(path);
    if (opened.Ok() && watched_) {
      buffer_.emplace(*in_.Stream().rdbuf(), progress_);
      stream_.emplace(&*buffer_);
    }
    return opened;
  }
  std::istream& Stream() { return stream_ ? *stream_ : in_.Stream(); }
  void Finish() { progress_.Finish(); }

 private:
  static bool ProgressMode(std::optional<bool> wanted) {
    return Progress::Choose(wanted) != Progress::Mode::kOff;
  }
  InputStream in_;
  Progress progress_;
  bool watched_;
  std::optional<WatchedInput> buffer_;
  std::optional<std::istream> stream_;
};

// What training says, in order: kept as the status TrainModel returns, and each line passed
// on to the echo as it is said.
class Said {
 public:
  explicit Said(const TrainEcho& echo) : echo_(echo) {}
  // Adds the lines of `status`; whether it is Ok.
  bool Add(const Status& status) {
    status_.Add(status);
    if (echo_ && !status.Text().empty()) echo_(status.Text());
    return status.Ok();
  }
  void Line(const std::string& line) {
    Status said;
    Add(said.Warn(line));
  }
  Status Take() { return std::move(status_); }

 private:
  const TrainEcho& echo_;
  Status status_;
};

// The learning curve, rewritten whole now and then so that it can be watched as it grows. A
// rewrite that fails is reported once, and no other is tried: training goes on, and its model
// is written all the same.
class CurvePlot {
 public:
  CurvePlot(std::string path, std::string title, Said& said)
      : path_(std::move(path)), said_(said) {
    curve_.title = std::move(title);
  }
  void Add(const train::IterationFigures& figures) {
    curve_.objective.push_back(figures.objective);
    curve_.trainingError.push_back(figures.trainingError);
    if (figures.heldOutAccuracy >= 0.0) curve_.heldOut.push_back(figures.heldOutAccuracy);
    const auto now = std::chrono::steady_clock::now();
    // The first iteration at once, then at most one rewrite a second.
    if (curve_.objective.size() == 1 || now - written_ >= std::chrono::seconds(1)) {
      written_ = now;
      Write();
    }
  }
  // The whole curve; false once any rewrite has failed.
  bool Write() {
    ok_ = ok_ && said_.Add(WriteFileAtomically(path_, LearningCurveSvg(curve_)));
    return ok_;
  }

 private:
  std::string path_;
  Said& said_;
  LearningCurve curve_;
  bool ok_ = true;
  std::chrono::steady_clock::time_point written_;
};

// One run of TrainModel, in its steps: each says what it read or did, and false stops the
// run after its error.
class TrainingRun {
 public:
  TrainingRun(const TrainSettings& settings, const TrainEcho& echo)
      : settings_(settings), said_(echo) {}

  Status Run() {
    const bool trained = CheckOutputs() && ReadTemplates() && LoadStartingModel() &&
                         ReadCorpus() && ReadHeldOut() && Optimize();
    if (trained) WriteModel();
    return said_.Take();
  }

 private:
  CorpusFormat FormatOf(const std::string& path) const {
    return settings_.format ? *settings_.format : corpus::FormatForPath(path);
  }
  bool CheckOutputs();
  bool ReadTemplates();
  bool LoadStartingModel();
  bool ReadCorpus();
  bool ReadHeldOut();
  bool Optimize();
  void WriteModel();

  const TrainSettings& settings_;
  Said said_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  train::TemplateSet templates_;
  // The starting model lives until its weights are copied out, then gives its memory back
  // before training takes its own.
  std::optional<train::StartingModel> startingModel_;
  std::vector<double> startWeights_;
  train::FeatureSet features_;
  train::EncodedCorpus corpus_, heldOut_;
  std::optional<CurvePlot> plot_;
  train::TrainResult result_;
};

bool TrainingRun::CheckOutputs() {
  const TrainSettings& s = settings_;
  if (!said_.Add(CheckOutput(s.modelPath, {s.templatePath, s.corpusPath, s.heldOut, s.init})) ||
      !said_.Add(CheckWritableFolder(s.modelPath))) {
    return false;
  }
  return s.plotPath.empty() ||
         (said_.Add(CheckPlotPath(s.plotPath,
                                  {s.templatePath, s.corpusPath, s.heldOut, s.init})) &&
          said_.Add(DistinctOutputs(s.plotPath, s.modelPath)));
}

bool TrainingRun::ReadTemplates() {
  InputStream in;
  return said_.Add(in.Open(settings_.templatePath)) &&
         said_.Add(train::ReadTemplates(in.Stream(), settings_.templatePath, templates_));
}

bool TrainingRun::LoadStartingModel() {
  if (settings_.init.empty()) return true;
  std::string loadPath;
  if (!said_.Add(ModelInputPath(settings_.init, loadPath))) return false;
  startingModel_.emplace();
  if (!said_.Add(startingModel_->Load(loadPath, templates_, settings_.templatePath))) {
    return false;
  }
  said_.Line(Printed("starting model \"%s\": %zu labels, %zu features", settings_.init.c_str(),
                     startingModel_->Labels().size(), startingModel_->FeatureCount()));
  return true;
}

bool TrainingRun::ReadCorpus() {
  const std::string& path = settings_.corpusPath;
  CorpusInput in(path, FormatOf(path), settings_.progress);
  if (!said_.Add(in.Open(path))) return false;
  CorpusReader reader(in.Stream(), path, FormatOf(path), settings_.column);
  const Status built =
      train::BuildFeatures(templates_, reader, settings_.cutoff, features_, corpus_,
                           startingModel_ ? &*startingModel_ : nullptr);
  in.Finish();
  if (!said_.Add(built)) return false;
  said_.Line(Printed("corpus \"%s\": %zu sentences, %zu tokens, %zu labels", path.c_str(),
                     corpus_.SentenceCount(), corpus_.TokenCount(), features_.LabelCount()));
  said_.Line(Printed("features: %zu of %zu strings seen at least %u times%s, %u weights, "
                     "%zu templates",
                     features_.FeatureCount(), features_.StringsSeen(), settings_.cutoff,
                     startingModel_ ? " or in the starting model" : "", features_.WeightCount(),
                     templates_.templates.size()));
  if (startingModel_) {
    startWeights_ = startingModel_->WeightsFor(features_);
    startingModel_.reset();
  }
  return true;
}

bool TrainingRun::ReadHeldOut() {
  const std::string& path = settings_.heldOut;
  if (path.empty()) return true;
  CorpusInput in(path, FormatOf(path), settings_.progress);
  if (!said_.Add(in.Open(path))) return false;
  CorpusReader reader(in.Stream(), path, FormatOf(path), settings_.column);
  const Status encoded = train::EncodeCorpus(templates_, reader, features_, heldOut_);
  in.Finish();
  if (!said_.Add(encoded)) return false;
  said_.Line(Printed("held-out corpus \"%s\": %zu sentences, %zu tokens", path.c_str(),
                     heldOut_.SentenceCount(), heldOut_.TokenCount()));
  return true;
}

bool TrainingRun::Optimize() {
  train::TrainOptions options = settings_.train;
  if (!settings_.plotPath.empty()) {
    plot_.emplace(settings_.plotPath,
                  Printed("Learning curve: %s, %s, C %g", settings_.corpusPath.c_str(),
                          Describe(options.regularizer), options.cost),
                  said_);
  }
  options.afterIteration = [this](const train::IterationFigures& figures) {
    said_.Line(figures.report);
    if (plot_) plot_->Add(figures);
  };
  said_.Line(Printed("training: %s, C %g, eta %g, at most %d iterations, %u threads",
                     Describe(options.regularizer), options.cost, options.eta,
                     options.maxIterations, options.threads));
  if (!said_.Add(train::Train(corpus_, settings_.heldOut.empty() ? nullptr : &heldOut_,
                              features_, options, std::move(startWeights_), result_))) {
    return false;
  }
  std::string line = Printed("result: %s; %d iterations, objective %.6f, training error %.3f%%",
                             result_.stop.c_str(), result_.iterations, result_.objective,
                             100.0 * result_.trainingError);
  if (result_.heldOutAccuracy >= 0.0) {
    line += Printed(", held-out accuracy %.3f%%", 100.0 * result_.heldOutAccuracy);
  }
  said_.Line(line);
  if (options.prune > 0.0) {
    said_.Line(Printed("pruned: %zu feature weights below %g set to 0", result_.pruned,
                       options.prune));
  }
  return true;
}

void TrainingRun::WriteModel() {
  const bool plotted = !plot_ || plot_->Write();
  const std::string text = train::BuildModelText(templates_, features_, result_.weights);
  if (!said_.Add(WriteFileAtomically(settings_.modelPath, text))) return;
  said_.Line(Printed("done: wrote \"%s\" (%zu labels, %zu features, %u weights) in %.1f s",
                     settings_.modelPath.c_str(), features_.LabelCount(),
                     features_.FeatureCount(), features_.WeightCount(), SecondsSince(start_)));
  if (!plotted) {
    said_.Add(Status::Error(Printed("ERROR: the model is written, but not the learning curve "
                                    "\"%s\"",
                                    settings_.plotPath.c_str())));
  }
}

}  // namespace

ArgumentsRead ReadTrainArguments(std::span<char* const> args, TrainSettings& settings) {
  settings.train.threads = UsableCores();
  ArgumentsRead read;
  Options options(/*longForms=*/true, &read.said);
  DeclareTrainingOptions(options, settings);
  options.Value({"--dev"}, [&](std::string_view value) {
    settings.heldOut = value;
    return true;
  });
  options.Value({"--init"}, [&](std::string_view value) {
    settings.init = value;
    return true;
  });
  options.Value({"--plot"}, [&](std::string_view value) {
    settings.plotPath = value;
    return !value.empty() || options.Wants("an SVG file to write");
  });
  ProgressFlags progress;
  progress.Declare(options);
  options.Format(settings.format);
  // --tag-column, the old name, beside the one the other subcommands use.
  options.Column({"--column", "--tag-column"}, settings.column);
  std::vector<std::string> paths;
  if (!options.Parse(args, paths)) {
    read.help = options.HelpAsked();
    return read;
  }
  if (paths.size() != 3) return read;
  settings.templatePath = paths[0];
  settings.corpusPath = paths[1];
  settings.modelPath = paths[2];
  settings.progress = progress.Wanted();
  read.run = true;
  return read;
}

Status TrainModel(const TrainSettings& settings, const TrainEcho& echo) {
  return TrainingRun(settings, echo).Run();
}

int TrainMain(std::span<char* const> args) {
  TrainSettings settings;
  const ArgumentsRead read = ReadTrainArguments(args, settings);
  if (!read.run) return RefuseArguments(kName, read);
  // The report streams to standard error as training goes, so the status is written already.
  const Status status = TrainModel(settings, [](std::string_view text) { std::cerr << text; });
  return status.Ok() ? 0 : 1;
}

}  // namespace tarsel::tools
