#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

namespace testing_support {

// The exact standard output, standard error and status of one run, failures naming the case.
inline void ExpectRun(const CommandResult& r, const std::string& out, const std::string& err,
                      int status, const std::string& name) {
  EXPECT_EQ(r.out, out) << name;
  EXPECT_EQ(r.err, err) << name;
  EXPECT_EQ(r.status, status) << name;
}

// Runs `command` (the program, and its subcommand if it has one) with the case's arguments
// and input, and expects exactly the case's output, messages and status.
inline void ExpectRun(const std::vector<std::string>& command, const RunCase& c) {
  std::vector<std::string> argv = command;
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  ExpectRun(RunCommand(argv, c.input), c.out, c.err, c.status, c.name);
}

}  // namespace testing_support
