// Runs the built rer_udarod on fixture models and compares exact output, messages and status.

#include <gtest/gtest.h>

#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::RunCommand;

TEST(Tagger, TagsWithATextModel) {
  CommandResult r = RunCommand({RER_UDAROD_BIN, DataPath("tiny.model")}, "the cat\n");
  EXPECT_EQ(r.out, "the/DT cat/NN\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
