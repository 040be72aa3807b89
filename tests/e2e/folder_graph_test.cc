// scripts/folder-graph on small trees: the folders' include edges, and the check that keeps
// them in one order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/run_command.h"

namespace testing_support {
namespace {

// Builds small source trees in temporary directories, runs the folder-graph script on them and
// compares its standard output, standard error and exit status with exact text. The good tree is
// the shared base: one test lists its edges, the other lays a few changed files over a copy for
// each case and runs the script with --check. The expected messages end in the folder order
// spelled out here, so a change of the order or of the wording in the script has to be made in
// these strings too.
const std::string kScript = DataPath("../../scripts/folder-graph");
const std::string kOrder =
    "against the order common < model, tokenizer < binary_model, lexicon < decoding < tagging < "
    "api < commands < tools < python";

// A tree whose every include goes the right way: each folder includes the one below it, the
// tools and Python their own headers by bare name, and the library its public header.
const std::map<std::string, std::string> kGoodTree = {
    {"src/common/c.h", "#include <string>\n"},
    {"src/model/m.h", "#include \"common/c.h\"\n"},
    {"src/tokenizer/k.h", "#include \"common/c.h\"\n"},
    {"src/binary_model/b.h", "#include \"model/m.h\"\n#include \"common/c.h\"\n"},
    {"src/lexicon/l.h", "#include \"common/c.h\"\n"},
    {"src/decoding/d.h", "#include \"binary_model/b.h\"\n#include \"lexicon/l.h\"\n"},
    {"src/tagging/t.h", "#include \"decoding/d.h\"\n#include \"tokenizer/k.h\"\n"},
    {"include/rer_udarod/r.hpp", "#include <vector>\n"},
    {"src/api/a.cc", "#include \"rer_udarod/r.hpp\"\n#include \"tagging/t.h\"\n"},
    {"src/rer_udarod.cc", "#include \"tagging/t.h\"\n#include \"gtest/gtest.h\"\n"},
    {"tools/local.h", "#include \"common/c.h\"\n"},
    {"tools/train/w.h", "#include \"train/v.h\"\n"},
    {"tools/train/v.h", "#include \"local.h\"\n"},
    {"tools/x.cc", "#include \"local.h\"\n  #  include \"tagging/t.h\"\n"},
    {"python/p.cc", "#include \"local.h\"\n#include \"rer_udarod/r.hpp\"\n"},
};

// The keys are paths relative to the tree's root. The script gets that root as its last argument
// and reports paths relative to it, so the expected texts need not know the temporary directory.
CommandResult RunOn(const std::map<std::string, std::string>& files, bool check) {
  TempDir dir;
  for (const auto& [name, content] : files) {
    // A name such as src/common/c.h holds folders, so its parents are made before the file is
    // written; create_directories accepts those that an earlier file has already made.
    const std::filesystem::path path = dir.Path() + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    dir.Write(name, content);
  }
  return check ? RunCommand({kScript, "--check", dir.Path()}) : RunCommand({kScript, dir.Path()});
}

TEST(FolderGraph, PrintsEachEdgeWithItsIncludes) {
  const CommandResult r = RunOn(kGoodTree, false);
  // Edges come sorted by name. Includes within one folder give none, as tools/train/w.h to
  // train/v.h or src/api/a.cc to the public header, which counts as api; nor do <string> and
  // gtest/gtest.h. The file src/rer_udarod.cc counts as commands, and the edge from tools to
  // tagging rests on the include in tools/x.cc that has spaces around its #.
  EXPECT_EQ(r.out,
            "api -> tagging (1 includes)\n"
            "binary_model -> common (1 includes)\n"
            "binary_model -> model (1 includes)\n"
            "commands -> tagging (1 includes)\n"
            "decoding -> binary_model (1 includes)\n"
            "decoding -> lexicon (1 includes)\n"
            "lexicon -> common (1 includes)\n"
            "model -> common (1 includes)\n"
            "python -> api (1 includes)\n"
            "python -> tools (1 includes)\n"
            "tagging -> decoding (1 includes)\n"
            "tagging -> tokenizer (1 includes)\n"
            "tokenizer -> common (1 includes)\n"
            "tools -> common (1 includes)\n"
            "tools -> tagging (1 includes)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(FolderGraph, CheckNamesEachIncludeAgainstTheOrder) {
  struct Case {
    std::string name;
    // A path already in the good tree gets new content, and a new path adds a file.
    std::map<std::string, std::string> changed;  // over kGoodTree
    std::string out;
  };
  const Case cases[] = {
      {"every include downward", {}, ""},
      {"a lower folder includes a higher one",
       {{"src/common/c.h", "#include <string>\n#include \"lexicon/l.h\"\n"}},
       "src/common/c.h:2: common includes lexicon (\"lexicon/l.h\"), " + kOrder + "\n"},
      {"folders of one rank include each other",
       {{"src/binary_model/b.h", "#include \"lexicon/l.h\"\n"},
        {"src/model/m.h", "#include \"tokenizer/k.h\"\n"}},
       "src/binary_model/b.h:1: binary_model includes lexicon (\"lexicon/l.h\"), " + kOrder +
           "\nsrc/model/m.h:1: model includes tokenizer (\"tokenizer/k.h\"), " + kOrder + "\n"},
      {"the library's public header from below the library",
       {{"src/tagging/t.h", "#include \"rer_udarod/r.hpp\"\n"}},
       "src/tagging/t.h:1: tagging includes api (\"rer_udarod/r.hpp\"), " + kOrder + "\n"},
      {"a bare name found only in python/",
       {{"python/only.h", ""}, {"tools/x.cc", "#include \"only.h\"\n"}},
       "tools/x.cc:1: tools includes python (\"only.h\"), " + kOrder + "\n"},
      {"the commands from the tagging loop",
       {{"src/tagging/t.h", "#include \"rer_udarod.cc\"\n"}},
       "src/tagging/t.h:1: tagging includes commands (\"rer_udarod.cc\"), " + kOrder + "\n"},
      {"a folder the order does not know",
       {{"src/extra/e.h", "#include \"common/c.h\"\n"}},
       "src/extra/e.h:1: extra includes common (\"common/c.h\"), and extra has no place in the "
       "order common < model, tokenizer < binary_model, lexicon < decoding < tagging < api < "
       "commands < tools < python\n"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's changes out of the next.
    std::map<std::string, std::string> files = kGoodTree;
    for (const auto& [name, content] : c.changed) files[name] = content;
    const CommandResult r = RunOn(files, true);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    // The wanted status follows from the wanted text: 0 when nothing is reported, 1 after one or
    // more messages, which go to standard output and leave standard error empty.
    EXPECT_EQ(r.status, c.out.empty() ? 0 : 1) << c.name;
  }
}

}  // namespace
}  // namespace testing_support
