#include "tagging/input_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarsel {
namespace {

// The units a consumer is handed, as text; it takes `most` of them, then no more.
class Units final : public UnitConsumer {
 public:
  explicit Units(size_t most) : most_(most) {}
  bool Open() const override { return taken.size() < most_; }
  void BeforeRead() override {}
  bool Take(const InputUnit& unit) override {
    taken.push_back(std::string(unit.text) + "|" + std::to_string(unit.firstLine) + "-" +
                    std::to_string(unit.lastLine) + "|" + std::string(unit.notes));
    return taken.size() < most_;
  }
  std::vector<std::string> taken;

 private:
  size_t most_;
};

InputEnd ReadAll(const std::string& input, const TagOptions& options, Units& units) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  InputReader reader(options, nullptr);
  const InputEnd end = reader.Read(fds[0], units);
  close(fds[0]);
  return end;
}

const std::string kWordA = "1\ta\t_\t_\t_\t_\t_\t_\t_\t_";
const std::string kWordB = "1\tb\t_\t_\t_\t_\t_\t_\t_\t_";
const std::string kTagged =
    "WARNING: standard input looks tagged already (word/tag): give the words alone\n";

// Lines, raw text's lines and CoNLL-U sentences, numbered, with the sniffer's warnings on
// lines of tokens only; the reading stops at a malformed CoNLL-U line and where the consumer
// stops taking.
TEST(InputReader, CutsTheInputIntoUnits) {
  TagOptions lines;
  TagOptions raw;
  raw.raw = true;
  TagOptions conllu;
  conllu.format = TagFormat::kConllu;
  struct Case {
    const char* name;
    TagOptions options;
    std::string input;
    size_t most;
    std::vector<std::string> units;
    std::string malformed;
  } cases[] = {
      {"lines, the last without its newline", lines, "a b\n\nc", 9,
       {"a b|1-1|", "|2-2|", "c|3-3|"}, ""},
      {"lines with a warning", lines, "a/DT\nb\n", 9, {"a/DT|1-1|" + kTagged, "b|2-2|"}, ""},
      {"raw text is not sniffed", raw, "a/DT\n", 9, {"a/DT|1-1|"}, ""},
      {"the consumer stops", lines, "a\nb\nc\n", 2, {"a|1-1|", "b|2-2|"}, ""},
      {"CoNLL-U sentences, the last without a blank line", conllu,
       "# c\n" + kWordA + "\n\n" + kWordB + "\n", 9,
       {"# c\n" + kWordA + "\n\n|1-3|", kWordB + "\n|4-4|"}, ""},
      {"CoNLL-U is not sniffed, its last newline kept or not", conllu, "# text = a\n" + kWordA,
       9, {"# text = a\n" + kWordA + "|1-2|"}, ""},
      {"a malformed CoNLL-U line", conllu, kWordA + "\n\n" + "2\tb\t_\t_\t_\t_\t_\t_\t_\t_\n",
       9, {kWordA + "\n\n|1-2|"},
       "line 3 of standard input: word 2 where word 1 was expected (is a blank line missing "
       "before a new sentence?)"},
  };
  for (const Case& c : cases) {
    Units units(c.most);
    const InputEnd end = ReadAll(c.input, c.options, units);
    EXPECT_EQ(units.taken, c.units) << c.name;
    EXPECT_EQ(end.malformed, c.malformed) << c.name;
    EXPECT_EQ(end.readError, 0) << c.name;
  }
}

}  // namespace
}  // namespace tarsel
