#include "model/crfpp_template.h"

#include <gtest/gtest.h>

#include "common/feature_rows.h"
#include "support/reference_scorer.h"

namespace tarsel {
namespace {

reference::FeatureMatrix Rows(const std::vector<std::string>& tokens) {
  reference::FeatureMatrix matrix;
  reference::BuildFeatureMatrix(tokens, matrix);
  return matrix;
}

// The clique of token t as the decoder builds it.
std::vector<int> Clique(size_t t, size_t n, int offset, int size) {
  std::vector<int> clique(size);
  for (int k = 0; k < size; ++k) {
    long row = static_cast<long>(t) - offset + k;
    clique[k] = row >= 0 && row < static_cast<long>(n) ? static_cast<int>(row) : -1;
  }
  return clique;
}

std::string Expand(const std::string& line, const std::vector<std::string>& tokens, size_t t) {
  CRFPPTemplate tpl = ParseTemplate(line);
  int offset, size;
  ApplyCliqueRule({tpl}, offset, size);
  reference::FeatureMatrix matrix = Rows(tokens);
  return reference::ApplyToClique(tpl, matrix, Clique(t, tokens.size(), offset, size), offset);
}

TEST(Template, Parse) {
  struct Case {
    const char* line;
    int type;
    std::vector<TemplateItem> items;
    const char* suffix;
  } cases[] = {
      {"B", 1, {}, "B"},
      {"U", 0, {}, "U"},
      {"U01:%x[-1,0]/%x[0,2]", 0, {{-1, 0, "U01:"}, {0, 2, "/"}}, ""},
      {"U00:%x[-,0]", 0, {{0, 0, "U00:"}}, ""},
      {"U00:%x[0,-1]", 0, {}, "U00:%x[0,-1]"},
      {"U00:%x[ 0,0]", 0, {}, "U00:%x[ 0,0]"},
      {"U00:%x[0,0", 0, {}, "U00:%x[0,0"},
      // The second "%" ends the attempt begun by the first and is not looked at again.
      {"U00:%%x[0,0]", 0, {}, "U00:%%x[0,0]"},
      {"U00:%a%x[0,0]", 0, {{0, 0, "U00:%a"}}, ""},
      {"U00:%x[0,0]%x[1,0]!", 0, {{0, 0, "U00:"}, {1, 0, ""}}, "!"},
      {"B01:%x[0,0]", 1, {{0, 0, "B01:"}}, ""},
  };
  for (const Case& c : cases) {
    CRFPPTemplate tpl = ParseTemplate(c.line);
    EXPECT_EQ(tpl.text, c.line);
    EXPECT_EQ(tpl.type, c.type) << c.line;
    EXPECT_EQ(tpl.suffix, c.suffix) << c.line;
    EXPECT_EQ(tpl.itemCount, static_cast<int>(c.items.size())) << c.line;
    ASSERT_EQ(tpl.items.size(), c.items.size()) << c.line;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(tpl.items[i].row, c.items[i].row) << c.line;
      EXPECT_EQ(tpl.items[i].column, c.items[i].column) << c.line;
      EXPECT_EQ(tpl.items[i].prefix, c.items[i].prefix) << c.line;
    }
  }
}

// The readers report such a line, naming their file; the parse itself is quiet.
TEST(Template, UnexpectedTypeIsKept) {
  for (const char* line : {"u00:%x[0,0]", "b", "", "#x"}) {
    testing::internal::CaptureStderr();
    CRFPPTemplate tpl = ParseTemplate(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tpl.type, -1);
    EXPECT_TRUE(tpl.items.empty());
    EXPECT_EQ(tpl.suffix, "");
    EXPECT_EQ(Expand(line, {"a", "b"}, 0), "") << line;
  }
}

TEST(Template, ExpansionAndBoundaryTokens) {
  const std::vector<std::string> three = {"the", "big", "cat"};
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
    size_t t;
    const char* expected;
  } cases[] = {
      {"B", three, 1, "B"},
      {"U01:%x[-1,0]/%x[0,0]", {"the", "cat"}, 0, "U01:_B-1/the"},
      {"U01:%x[-1,0]/%x[0,0]", {"the", "cat"}, 1, "U01:the/cat"},
      // Boundaries count the distance from the sentence's edge.
      {"U00:%x[-2,0]", three, 1, "U00:_B-1"},
      {"U00:%x[-2,0]", three, 0, "U00:_B-2"},
      {"U00:%x[1,0]", three, 2, "U00:_B+1"},
      {"U00:%x[2,0]", three, 2, "U00:_B+2"},
      {"U00:%x[2,0]", three, 1, "U00:_B+1"},
      {"U00:%x[-2,0]/%x[2,0]", {"one"}, 0, "U00:_B-2/_B+2"},
      {"U10:%x[0,2]/%x[0,11]", three, 0, "U10:N/__nil__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.line, c.tokens, c.t), c.expected) << c.line << " at " << c.t;
  }
}

TEST(Template, InvalidColumnIsReportedAndYieldsEmptyString) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Expand("U00:%x[0,0]/%x[0,12]", {"a"}, 0), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: invalid column 12 in template \"U00:%x[0,0]/%x[0,12]\"\n");
  // Outside the sentence there is no row to lack the column: the boundary token stands.
  EXPECT_EQ(Expand("U00:%x[1,12]", {"a"}, 0), "U00:_B+1");
}

TEST(Template, CliqueRule) {
  struct Case {
    std::vector<const char*> lines;
    int offset;
    int size;
  } cases[] = {
      {{"U00:%x[-2,0]", "U01:%x[2,0]"}, 2, 5},
      {{"U00:%x[0,0]", "B"}, 1, 2},
      {{}, 0, 1},
      // The current token is always in the clique, the previous one with a bigram template.
      {{"U00:%x[1,0]", "U01:%x[3,0]"}, 0, 4},
      {{"U00:%x[-3,0]", "U01:%x[-1,0]"}, 3, 4},
      {{"B"}, 1, 2},
      {{"x"}, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<CRFPPTemplate> templates;
    testing::internal::CaptureStderr();
    for (const char* line : c.lines) templates.push_back(ParseTemplate(line));
    testing::internal::GetCapturedStderr();
    int offset = -99, size = -99;
    ApplyCliqueRule(templates, offset, size);
    EXPECT_EQ(offset, c.offset) << testing::PrintToString(c.lines);
    EXPECT_EQ(size, c.size) << testing::PrintToString(c.lines);
  }
}

}  // namespace
}  // namespace tarsel
