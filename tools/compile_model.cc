// rer_udarod-tool compile-model [--fill F] IN OUT: writes the binary form of a text model.

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "binary_model/binary_model.h"
#include "binary_model_writer.h"
#include "options.h"
#include "subcommands.h"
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

}  // namespace

int CompileModelMain(std::span<char* const> args) {
  double fill = kDefaultTableFill;
  Options options(/*longForms=*/true);
  options.value({"--fill"}, [&](std::string_view value) {
    return ParseFill(value, fill) ||
           options.wants("a number greater than 0 and at most 0.9 (lookups of absent strings "
                         "walk to an empty slot)");
  });
  std::vector<std::string> paths;
  if (!options.parse(args, paths)) return SubcommandUsage(kName, options.helpAsked());
  if (paths.size() != 2) return SubcommandUsage(kName, false);
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  if (!CheckOutput(out, {in})) return 1;

  // The tagger's own reader, so that the binary form holds exactly what tagging would use.
  BinaryModel model;
  std::string loadPath;
  if (!ModelInputPath(in, loadPath)) return 1;
  const Status loaded = model.Load(loadPath);
  std::cerr << loaded.Text();
  if (!loaded.Ok()) return 1;
  if (model.IsBinary()) {
    std::cerr << "ERROR: \"" << in << "\" is already a binary model\n";
    return 1;
  }
  std::string bytes;
  CompileSummary summary;
  std::string error;
  if (!BuildBinaryModel(model, fill, bytes, summary, error)) {
    std::cerr << "ERROR: cannot compile \"" << in << "\": " << error << "\n";
    return 1;
  }
  if (!WriteFileAtomically(out, bytes)) return 1;
  std::ostream& reportOut = ReportStream(out);
  reportOut << "wrote \"" << out << "\": " << summary.labels << " labels, " << summary.templates
            << " templates, " << summary.featuresKept << " features kept and "
            << summary.featuresDropped << " dropped (all weights 0), " << summary.slots
            << " slots, " << summary.bytes << " bytes\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
