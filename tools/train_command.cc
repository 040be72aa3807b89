// rer_udarod-tool train [options] TEMPLATE CORPUS MODEL: trains a linear-chain CRF and writes
// it as a CRF++ text model. Progress goes to standard error; standard output stays empty.

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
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

// One printf-style piece of the training report on standard error, through std::cerr: the
// commands' writer of standard error waits on a non-blocking descriptor, where stdio drops.
[[gnu::format(printf, 1, 2)]] void Report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  std::cerr << text;
}

using corpus::CorpusFormat;
using corpus::CorpusReader;
using corpus::TagColumn;

constexpr std::string_view kName = "train";
constexpr unsigned kMostThreads = 1024;

struct Settings {
  uint32_t cutoff = 1;
  train::TrainOptions train;
  std::string heldOut;
  std::string init;
  std::optional<CorpusFormat> format;
  TagColumn column = TagColumn::kUpos;
  std::string templatePath, corpusPath, modelPath;
  std::string plotPath;  // --plot: the learning curve, as SVG
  ProgressFlags progress;
  bool help = false;  // -h or --help, for the help in place of training
};

// Fills `settings` from the arguments; false after a usage error's message, or with
// `settings.help` set when they ask for help.
bool parse_arguments(std::span<char* const> args, Settings& settings) {
  train::TrainOptions& training = settings.train;
  training.threads = std::max(1u, std::thread::hardware_concurrency());
  Options options(/*longForms=*/true);
  options.value({"-f", "--freq"}, [&](std::string_view value) {
    return (ParseNumber(value, settings.cutoff) && settings.cutoff >= 1) ||
           options.wants("a whole number of at least 1");
  });
  options.value({"-c", "--cost"}, [&](std::string_view value) {
    double& cost = training.cost;
    if (!ParseNumber(value, cost) || !(cost > 0.0) || !std::isfinite(cost)) {
      return options.wants("a number greater than 0");
    }
    // The objective divides by the cost: a cost too small for that would train to NaN.
    return std::isfinite(1.0 / cost) ||
           options.wants("a number greater than 0 whose inverse is finite");
  });
  options.value({"-a", "--algorithm"}, [&](std::string_view value) {
    if (value == "CRF-L2" || value == "CRF") {
      training.regularizer = train::Regularizer::kL2;
    } else if (value == "CRF-L1") {
      training.regularizer = train::Regularizer::kL1;
    } else {
      return options.wants("CRF-L2 or CRF-L1");
    }
    return true;
  });
  options.value({"-e", "--eta"}, [&](std::string_view value) {
    double& eta = training.eta;
    return (ParseNumber(value, eta) && eta >= 0.0 && std::isfinite(eta)) ||
           options.wants("a number of at least 0");
  });
  options.value({"-m", "--max-iterations"}, [&](std::string_view value) {
    return (ParseNumber(value, training.maxIterations) && training.maxIterations >= 1) ||
           options.wants("a whole number of at least 1");
  });
  options.value({"--prune"}, [&](std::string_view value) {
    double& prune = training.prune;
    return (ParseNumber(value, prune) && prune >= 0.0 && std::isfinite(prune)) ||
           options.wants("a number of at least 0");
  });
  options.value({"-p", "--threads"}, [&](std::string_view value) {
    return (ParseNumber(value, training.threads) && training.threads >= 1 &&
            training.threads <= kMostThreads) ||
           options.wants("a whole number from 1 to 1024");
  });
  options.value({"--dev"}, [&](std::string_view value) {
    settings.heldOut = value;
    return true;
  });
  options.value({"--init"}, [&](std::string_view value) {
    settings.init = value;
    return true;
  });
  options.value({"--plot"}, [&](std::string_view value) {
    settings.plotPath = value;
    return !value.empty() || options.wants("an SVG file to write");
  });
  settings.progress.Declare(options);
  options.format(settings.format);
  options.column({"--tag-column"}, settings.column);
  std::vector<std::string> paths;
  if (!options.parse(args, paths)) {
    settings.help = options.helpAsked();
    return false;
  }
  if (paths.size() != 3) return false;
  settings.templatePath = paths[0];
  settings.corpusPath = paths[1];
  settings.modelPath = paths[2];
  return true;
}

// Catches an unwritable model folder before training rather than after it. A device or a
// FIFO is written in place, so its folder need not be writable.
bool check_model_folder(const std::string& path) {
  struct stat info {};
  if (IsStandardStream(path) || (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
    return true;
  }
  // A link's target is replaced in the target's folder.
  std::string model;
  if (!FollowLinks(path, model)) {
    std::cerr << "ERROR: could not follow the symbolic link \"" << path
              << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  const size_t slash = model.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : model.substr(0, slash + 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    std::cerr << "ERROR: cannot write \"" << path << "\" into \"" << folder
              << "\": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* describe(train::Regularizer regularizer) {
  return regularizer == train::Regularizer::kL1 ? "CRF-L1" : "CRF-L2";
}

// A corpus read for training, with a progress line while it is read when one is wanted.
class CorpusInput {
 public:
  CorpusInput(const std::string& path, CorpusFormat format, std::optional<bool> wanted)
      : progress_(Progress::Choose(wanted), "reading \"" + path + "\"", InputSize(path),
                  format == CorpusFormat::kConllu),
        watched_(progress_mode(wanted)) {}
  bool open(const std::string& path) {
    if (!in_.open(path)) return false;
    if (watched_) {
      buffer_.emplace(*in_.stream().rdbuf(), progress_);
      stream_.emplace(&*buffer_);
    }
    return true;
  }
  std::istream& stream() { return stream_ ? *stream_ : in_.stream(); }
  void finish() { progress_.Finish(); }

 private:
  static bool progress_mode(std::optional<bool> wanted) {
    return Progress::Choose(wanted) != Progress::Mode::kOff;
  }
  InputStream in_;
  Progress progress_;
  bool watched_;
  std::optional<WatchedInput> buffer_;
  std::optional<std::istream> stream_;
};

// The learning curve, rewritten whole now and then so that it can be watched as it grows. A
// rewrite that fails is reported once, and no other is tried: training goes on, and its model
// is written all the same.
class CurvePlot {
 public:
  CurvePlot(std::string path, std::string title) : path_(std::move(path)) {
    curve_.title = std::move(title);
  }
  void add(const train::IterationFigures& figures) {
    curve_.objective.push_back(figures.objective);
    curve_.trainingError.push_back(figures.trainingError);
    if (figures.heldOutAccuracy >= 0.0) curve_.heldOut.push_back(figures.heldOutAccuracy);
    const auto now = std::chrono::steady_clock::now();
    // The first iteration at once, then at most one rewrite a second.
    if (curve_.objective.size() == 1 || now - written_ >= std::chrono::seconds(1)) {
      written_ = now;
      write();
    }
  }
  // The whole curve; false once any rewrite has failed.
  bool write() {
    ok_ = ok_ && WriteFileAtomically(path_, LearningCurveSvg(curve_));
    return ok_;
  }

 private:
  std::string path_;
  LearningCurve curve_;
  bool ok_ = true;
  std::chrono::steady_clock::time_point written_;
};

}  // namespace

int TrainMain(std::span<char* const> args) {
  Settings settings;
  if (!parse_arguments(args, settings)) return SubcommandUsage(kName, settings.help);
  const auto start = std::chrono::steady_clock::now();
  if (!CheckOutput(settings.modelPath, {settings.templatePath, settings.corpusPath,
                                        settings.heldOut, settings.init}) ||
      !check_model_folder(settings.modelPath)) {
    return 1;
  }
  if (!settings.plotPath.empty() &&
      (!CheckPlotPath(settings.plotPath, {settings.templatePath, settings.corpusPath,
                                          settings.heldOut, settings.init}) ||
       !DistinctOutputs(settings.plotPath, settings.modelPath))) {
    return 1;
  }

  std::string error;
  train::TemplateSet templates;
  {
    InputStream in;
    if (!in.open(settings.templatePath)) return 1;
    std::vector<std::string> warnings;
    const bool ok =
        train::ReadTemplates(in.stream(), settings.templatePath, templates, error, warnings);
    for (const std::string& warning : warnings) std::cerr << "WARNING: " << warning << "\n";
    if (!ok) {
      std::cerr << "ERROR: " << error << "\n";
      return 1;
    }
  }

  auto formatOf = [&](const std::string& path) {
    return settings.format ? *settings.format : corpus::FormatForPath(path);
  };
  // The starting model lives until its weights are copied out, then gives its memory back
  // before training takes its own.
  std::optional<train::StartingModel> startingModel;
  if (!settings.init.empty()) {
    std::string loadPath;
    if (!ModelInputPath(settings.init, loadPath)) return 1;
    startingModel.emplace();
    if (!startingModel->Load(loadPath, templates, settings.templatePath, error)) {
      if (!error.empty()) std::cerr << "ERROR: " << error << "\n";
      return 1;
    }
    Report("starting model \"%s\": %zu labels, %zu features\n",
                 settings.init.c_str(), startingModel->labels().size(),
                 startingModel->featureCount());
  }
  train::FeatureSet features;
  train::EncodedCorpus corpus;
  {
    CorpusInput in(settings.corpusPath, formatOf(settings.corpusPath),
                   settings.progress.wanted());
    if (!in.open(settings.corpusPath)) return 1;
    CorpusReader reader(in.stream(), settings.corpusPath, formatOf(settings.corpusPath),
                               settings.column);
    const bool built = train::BuildFeatures(templates, reader, settings.cutoff, features,
                                            corpus, error,
                                            startingModel ? &*startingModel : nullptr);
    in.finish();
    if (!built) {
      std::cerr << "ERROR: " << error << "\n";
      return 1;
    }
  }
  Report("corpus \"%s\": %zu sentences, %zu tokens, %zu labels\n",
               settings.corpusPath.c_str(), corpus.sentenceCount(), corpus.tokenCount(),
               features.labelCount());
  Report(
               "features: %zu of %zu strings seen at least %u times%s, %u weights, "
               "%zu templates\n",
               features.featureCount(), features.stringsSeen(), settings.cutoff,
               startingModel ? " or in the starting model" : "", features.weightCount(),
               templates.templates.size());
  std::vector<double> startWeights;
  if (startingModel) {
    startWeights = startingModel->weightsFor(features);
    startingModel.reset();
  }

  train::EncodedCorpus heldOut;
  if (!settings.heldOut.empty()) {
    CorpusInput in(settings.heldOut, formatOf(settings.heldOut), settings.progress.wanted());
    if (!in.open(settings.heldOut)) return 1;
    CorpusReader reader(in.stream(), settings.heldOut, formatOf(settings.heldOut), settings.column);
    const bool encoded = train::EncodeCorpus(templates, reader, features, heldOut, error);
    in.finish();
    if (!encoded) {
      std::cerr << "ERROR: " << error << "\n";
      return 1;
    }
    Report("held-out corpus \"%s\": %zu sentences, %zu tokens\n",
                 settings.heldOut.c_str(), heldOut.sentenceCount(), heldOut.tokenCount());
  }

  std::optional<CurvePlot> plot;
  if (!settings.plotPath.empty()) {
    char cost[32];
    std::snprintf(cost, sizeof cost, "%g", settings.train.cost);
    plot.emplace(settings.plotPath, "Learning curve: " + settings.corpusPath + ", " +
                                        describe(settings.train.regularizer) + ", C " + cost);
    settings.train.afterIteration = [&plot](const train::IterationFigures& figures) {
      plot->add(figures);
    };
  }
  const train::TrainOptions& options = settings.train;
  Report("training: %s, C %g, eta %g, at most %d iterations, %u threads\n",
               describe(options.regularizer), options.cost, options.eta, options.maxIterations,
               options.threads);
  train::TrainResult result;
  if (!train::Train(corpus, settings.heldOut.empty() ? nullptr : &heldOut, features, options,
                    std::move(startWeights), std::cerr, result, error)) {
    std::cerr << "ERROR: " << error << "\n";
    return 1;
  }
  Report("result: %s; %d iterations, objective %.6f, training error %.3f%%",
               result.stop.c_str(), result.iterations, result.objective,
               100.0 * result.trainingError);
  if (result.heldOutAccuracy >= 0.0) {
    Report(", held-out accuracy %.3f%%", 100.0 * result.heldOutAccuracy);
  }
  Report("\n");
  if (options.prune > 0.0) {
    Report("pruned: %zu feature weights below %g set to 0\n", result.pruned,
                 options.prune);
  }
  const bool plotted = !plot || plot->write();

  const std::string text = train::BuildModelText(templates, features, result.weights);
  if (!WriteFileAtomically(settings.modelPath, text)) return 1;
  Report("done: wrote \"%s\" (%zu labels, %zu features, %u weights) in %.1f s\n",
               settings.modelPath.c_str(), features.labelCount(), features.featureCount(),
               features.weightCount(), seconds_since(start));
  if (!plotted) {
    Report("ERROR: the model is written, but not the learning curve \"%s\"\n",
                 settings.plotPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarsel::tools
