// The pictures' XML escaping, and the progress line's counts of sentences and tokens
// whatever the pieces its bytes come in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "plots.h"
#include "progress.h"
#include "support/run_command.h"

namespace tarsel::tools {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(XmlEscaped, EveryCharacterXmlCannotHoldAsItIs) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"NN", "NN"},
      {"''", "&apos;&apos;"},
      {"&", "&amp;"},
      {"<x>", "&lt;x&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"a\x01" "b\tc", "a?b\tc"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Stray, overlong, surrogate and cut-off sequences.
      {"\xff", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.in), c.out) << c.in;
}

// What a Progress in full-line mode writes for `text`, fed in pieces of `piece` bytes.
std::string Shown(const std::string& text, size_t piece, bool conllu) {
  TempDir dir;
  const std::string path = dir.Path() + "/err.txt";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  {
    Progress progress(Progress::Mode::kLines, "read", 0, conllu);
    for (size_t at = 0; at < text.size(); at += piece) progress.Feed(text.substr(at, piece));
    progress.Finish();
  }
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return std::regex_replace(ReadFile(path), std::regex(" in [0-9.]+ s, [0-9]+ tokens/s"),
                            " in T");
}

TEST(Progress, CountsWhateverThePieces) {
  const struct {
    std::string text;
    bool conllu;
    std::string shown;
  } cases[] = {
      {"a/X  b/Y\n\nc/Z\n", false, "read: 2 sentences, 3 tokens in T\n"},
      {"a/X b/Y\nc/Z", false, "read: 2 sentences, 3 tokens in T\n"},
      {"# c\n1\ta\n2-3\tbc\n2\tb\n3\tc\n3.1\td\n\n\n1\te\n", true,
       "read: 2 sentences, 4 tokens in T\n"},
      {"", false, "read: 0 sentences, 0 tokens in T\n"},
  };
  for (const auto& c : cases) {
    for (size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
      EXPECT_EQ(Shown(c.text, piece, c.conllu), c.shown) << c.text << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tarsel::tools
