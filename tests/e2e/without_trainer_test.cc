// A build without the trainer (RER_UDAROD_TRAINER=OFF): its train subcommand says so in one
// line, whatever it is given, and fails.

#include <gtest/gtest.h>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTool;
using testing_support::RunCase;

TEST(WithoutTrainer, TrainSaysItWasLeftOut) {
  const RunCase cases[] = {
      {.name = "a template, a corpus and a model",
       .args = {DataPath("train/words.template"), DataPath("train/tiny.txt"), "model.txt"}},
      {.name = "help", .args = {"--help"}},
      {.name = "no arguments"},
  };
  for (RunCase c : cases) {
    c.err = "ERROR: this rer_udarod-tool was built without the trainer "
            "(-DRER_UDAROD_TRAINER=OFF): build it with liblbfgs-dev installed to train\n";
    c.status = 1;
    ExpectRun({kTool, "train"}, c);
  }
}

}  // namespace
