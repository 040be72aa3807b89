// rer_udarod-tool compile-model [--fill F] [--prune W] IN OUT: writes the binary form of a text model.

#include "compile_model.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "binary_model/binary_model.h"
#include "options.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

constexpr std::string_view kName = "compile-model";

// The whole argument must be a number greater than 0 and at most kMaxModelTableFill.
bool ParseFill(std::string_view text, double& fill) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() ||
      !(value > 0.0 && value <= kMaxModelTableFill)) {
    return false;
  }
  fill = value;
  return true;
}

// The whole argument must be a finite number of at least 0.
bool ParsePrune(std::string_view text, double& prune) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0.0) ||
      !std::isfinite(value)) {
    return false;
  }
  prune = value;
  return true;
}

}  // namespace

ArgumentsRead ReadCompileModelArguments(std::span<char* const> args,
                                        CompileModelSettings& settings) {
  ArgumentsRead read;
  Options options(/*longForms=*/true, &read.said);
  options.Value({"--fill"}, [&](std::string_view value) {
    return ParseFill(value, settings.fill) ||
           options.Wants("a number greater than 0 and at most 0.9 (lookups of absent strings "
                         "walk to an empty slot)");
  });
  options.Value({"--prune"}, [&](std::string_view value) {
    return ParsePrune(value, settings.prune) || options.Wants("a number of at least 0");
  });
  std::vector<std::string> paths;
  if (!options.Parse(args, paths)) {
    read.help = options.HelpAsked();
    return read;
  }
  if (paths.size() != 2) return read;
  settings.in = paths[0];
  settings.out = paths[1];
  read.run = true;
  return read;
}

Status CompileModel(const CompileModelSettings& settings, CompileSummary& summary) {
  const std::string& in = settings.in;
  Status status = CheckOutput(settings.out, {in});
  std::string loadPath;
  if (!status.Ok() || !status.Add(ModelInputPath(in, loadPath)).Ok()) return status;
  // The tagger's own reader, so that the binary form holds exactly what tagging would use.
  BinaryModel model;
  if (!status.Add(model.Load(loadPath)).Ok()) return status;
  if (model.IsBinary()) return status.Fail("ERROR: \"" + in + "\" is already a binary model");
  std::string bytes;
  std::string error;
  if (!BuildBinaryModel(model, settings.fill, bytes, summary, error, settings.prune)) {
    return status.Fail("ERROR: cannot compile \"" + in + "\": " + error);
  }
  return status.Add(WriteFileAtomically(settings.out, bytes));
}

std::string CompileModelReport(const std::string& out, const CompileSummary& summary) {
  return "wrote \"" + out + "\": " + std::to_string(summary.labels) + " labels, " +
         std::to_string(summary.templates) + " templates, " +
         std::to_string(summary.featuresKept) + " features kept and " +
         std::to_string(summary.featuresDropped) + " dropped (all weights 0), " +
         (summary.weightsPruned > 0
              ? std::to_string(summary.weightsPruned) + " weights pruned, "
              : std::string()) +
         std::to_string(summary.slots) + " slots, " + std::to_string(summary.bytes) +
         " bytes\n";
}

int CompileModelMain(std::span<char* const> args) {
  CompileModelSettings settings;
  const ArgumentsRead read = ReadCompileModelArguments(args, settings);
  if (!read.run) return RefuseArguments(kName, read);
  CompileSummary summary;
  if (!Tell(CompileModel(settings, summary))) return 1;
  ReportStream(settings.out) << CompileModelReport(settings.out, summary);
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
