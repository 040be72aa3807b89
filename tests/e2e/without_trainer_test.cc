// A build without the trainer (RER_UDAROD_TRAINER=OFF): its train subcommand says so in one
// line, whatever it is given, and fails.

#include <gtest/gtest.h>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::RunCommand;

const std::string kTool = RER_UDAROD_TOOL_BIN;

TEST(WithoutTrainer, TrainSaysItWasLeftOut) {
  const std::string err =
      "ERROR: this rer_udarod-tool was built without the trainer (-DRER_UDAROD_TRAINER=OFF): "
      "build it with liblbfgs-dev installed to train\n";
  const std::vector<std::vector<std::string>> cases = {
      {DataPath("train/words.template"), DataPath("train/tiny.txt"), "model.txt"},
      {"--help"},
      {},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {kTool, "train"};
    argv.insert(argv.end(), args.begin(), args.end());
    ExpectRun(RunCommand(argv), "", err, 1, args.empty() ? "no arguments" : args[0]);
  }
}

}  // namespace
