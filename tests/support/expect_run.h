#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"

namespace testing_support {

// The exact standard output, standard error and status of one run, failures naming the case.
inline void ExpectRun(const CommandResult& r, const std::string& out, const std::string& err,
                      int status, const std::string& name) {
  EXPECT_EQ(r.out, out) << name;
  EXPECT_EQ(r.err, err) << name;
  EXPECT_EQ(r.status, status) << name;
}

}  // namespace testing_support
