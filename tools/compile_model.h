#pragma once

#include <span>
#include <string>

#include "binary_model_writer.h"
#include "common/status.h"
#include "subcommands.h"

namespace tarsel::tools {

// What compile-model is asked to do: IN, OUT, --fill and --prune.
struct CompileModelSettings {
  std::string in, out;
  double fill = kDefaultTableFill;
  double prune = 0.0;
};

// Reads the arguments of compile-model ([--fill F] [--prune W] IN OUT).
ArgumentsRead ReadCompileModelArguments(std::span<char* const> args,
                                        CompileModelSettings& settings);

// Writes the binary form of the text model `settings.in` to `settings.out`, with `summary`
// telling what it holds. The status holds the load's warnings, and the error that stopped it.
Status CompileModel(const CompileModelSettings& settings, CompileSummary& summary);

// The line that reports what CompileModel wrote.
std::string CompileModelReport(const std::string& out, const CompileSummary& summary);

}  // namespace tarsel::tools
