#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/status.h"
#include "subcommands.h"

namespace tarsel::tools {

// What compile-lexicon is asked to do: LEXICON MODEL OUT.
struct CompileLexiconSettings {
  std::string lexiconPath, modelPath, outPath;
};

// What compile-lexicon wrote.
struct LexiconSummary {
  size_t words = 0;
  size_t leftOut = 0;  // words without a tag of the model
  size_t slots = 0;
  size_t tags = 0;
  size_t bytes = 0;
};

// Reads the arguments of compile-lexicon (LEXICON MODEL OUT).
ArgumentsRead ReadCompileLexiconArguments(std::span<char* const> args,
                                          CompileLexiconSettings& settings);

// Writes the binary form of the text lexicon for the tag set of the model, with `summary`
// telling what it holds. The status holds the warnings of the lexicon and the model, and
// the error that stopped it.
Status CompileLexicon(const CompileLexiconSettings& settings, LexiconSummary& summary);

// The line that reports what CompileLexicon wrote.
std::string CompileLexiconReport(const std::string& out, const LexiconSummary& summary);

}  // namespace tarsel::tools
