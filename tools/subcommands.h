#pragma once

#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "options.h"
#include "tagging/raw_writer.h"
#include "tokenizer/tokenizer.h"

namespace tarsel::tools {

// A subcommand gets its own arguments (after its name) and returns the exit status.
using SubcommandMain = int (*)(std::span<char* const> args);

struct Subcommand {
  std::string_view name;
  std::string_view usage;    // the arguments, after "rer_udarod-tool NAME "
  std::string_view summary;  // one line for the command's help
  std::string_view options;  // for --help: one line per option, with its default
  SubcommandMain run;
};

// The subcommands, each in a file of its own name.
int CompileLexiconMain(std::span<char* const> args);
int CompileModelMain(std::span<char* const> args);
int EvalMain(std::span<char* const> args);
int FeaturesMain(std::span<char* const> args);
int LexiconMain(std::span<char* const> args);
int ModelsMain(std::span<char* const> args);
int InfoMain(std::span<char* const> args);
int TagMain(std::span<char* const> args);
int TokenizeMain(std::span<char* const> args);
int TrainMain(std::span<char* const> args);

// The options that tokenize and tag --raw share: --tokenizer ud|brown|neutral|french|welsh
// and, for tokenize, --format text|conllu|json.
void DeclareTokenizer(Options& options, std::optional<Tokenizer::Convention>& convention);
bool ParseRawFormat(Options& options, RawWriter::Format& format);

// Every subcommand, in the order the help lists them.
std::span<const Subcommand> Subcommands();

// Writes "usage: rer_udarod-tool NAME USAGE" and the summary to standard error (or to
// standard output for --help) and returns the status to exit with: 0 for help, 2 otherwise.
int SubcommandUsage(std::string_view name, bool help);
// What SubcommandUsage writes.
std::string UsageText(std::string_view name, bool help);

// How reading the arguments of a subcommand that the Python package runs too ended: with
// settings to run, with a request for help, or at a usage error whose message is `said`
// (empty when the usage line says it all).
struct ArgumentsRead {
  bool run = false;
  bool help = false;
  Status said;
};

// For arguments that do not run the subcommand: `read.said` on standard error, then as
// SubcommandUsage.
int RefuseArguments(std::string_view name, const ArgumentsRead& read);

// For a subcommand without options of its own (the others have Options::Parse tell): true
// when `args` ask for help, by the rule of Options::AsksHelp.
bool WantsHelp(std::span<char* const> args);

}  // namespace tarsel::tools
