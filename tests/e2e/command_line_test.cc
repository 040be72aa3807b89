// Every subcommand reads its command line by one rule: an option's value is whatever argument
// follows it, "-h" and "--help" included, and help is asked only where an option can stand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::RunTool;

// The usage line a command prints after a usage error: the first line of its help.
std::string UsageLine(const std::string& command) {
  const std::string help = RunTool(command, {"--help"}).out;
  return help.substr(0, help.find('\n') + 1);
}

TEST(CommandLine, AnOptionsValueIsNeverReadAsHelp) {
  const std::string model = DataPath("tiny.model");
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string err;  // before the usage line
  };
  const Case cases[] = {
      {"train",
       {"-a", "--help", "x", "y", "z"},
       "ERROR: -a wants CRF-L2 or CRF-L1, not \"--help\""},
      {"train",
       {"--tag-column", "-h", "x", "y", "z"},
       "ERROR: --tag-column wants upos or xpos, not \"-h\""},
      {"eval",
       {"--format", "--help", "x", "y"},
       "ERROR: --format wants word-tag or conllu, not \"--help\""},
      {"lexicon",
       {"--min-count", "-h", "x", "y"},
       "ERROR: --min-count wants a whole number of at least 1, not \"-h\""},
      {"tag", {"-v", "--help", model}, "ERROR: -v wants 0, 1 or 2, not \"--help\""},
      {"tokenize",
       {"--format", "--help"},
       "ERROR: --format wants text, conllu or json, not \"--help\""},
      {"compile-model",
       {"--fill", "--help", "x", "y"},
       "ERROR: --fill wants a number greater than 0 and at most 0.9 (lookups of absent strings "
       "walk to an empty slot), not \"--help\""},
  };
  for (const Case& c : cases) {
    if (!RER_UDAROD_HAS_TRAINER && c.command == "train") continue;
    ExpectRun(RunTool(c.command, c.args), "", c.err + "\n" + UsageLine(c.command), 2,
              c.command + " " + c.args[0] + " " + c.args[1]);
  }
}

// Where an option can stand, help wins over any error in the other arguments.
TEST(CommandLine, HelpWhereAnOptionCanStand) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"train", {"-a", "MIRA", "--help"}},       {"eval", {"--bogus", "-h"}},
      {"lexicon", {"x", "--help", "y"}},         {"tag", {"-v", "7", "-h"}},
      {"tokenize", {"--format", "x", "--help"}}, {"compile-model", {"--fill", "2", "-h"}},
      {"compile-lexicon", {"a", "-h"}},          {"info", {"--help", "x", "y"}},
      {"features", {"--gold", "--help"}},
  };
  for (const auto& [command, args] : cases) {
    if (!RER_UDAROD_HAS_TRAINER && command == "train") continue;
    const CommandResult help = RunTool(command, {"--help"});
    ASSERT_EQ(help.status, 0) << command;
    ExpectRun(RunTool(command, args), help.out, "", 0, command + " " + args[0] + " " + args[1]);
  }
}

}  // namespace
