// Runs `rer_udarod-tool train` and compares exact output, messages and status; the models it
// writes are then used by the built tagger.

#include <gtest/gtest.h>

#include <regex>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::FolderContents;
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunCommand;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;

// Stands in two expected outputs: after the message of each usage error on standard error, and at
// the head of the --help text on standard output. Both comparisons are exact, so a changed option
// has to be changed here and, if its description changes too, in the help text of the CommandLine
// test.
const std::string kUsage =
    "usage: rer_udarod-tool train [-f N] [-c C] [-a CRF-L2|CRF-L1] [-e E] [-m N] [--prune W] "
    "[-p N] [--dev FILE] [--init MODEL.txt] [--format word-tag|conllu] [--column "
    "upos|xpos] [--plot FILE.svg] [--progress|--no-progress] TEMPLATE CORPUS MODEL\n";

// Progress with the measured seconds and the objective's digits masked: all else is exact.
std::string Masked(const std::string& err) {
  // A time is masked only with a decimal point and at the end of a line: "in 0.42 s\n" becomes "in
  // T s\n". Other decimals, such as the eta in "below 0.0001 for 3 iterations", have no " s" and
  // newline right after them and stay to be compared digit by digit.
  std::string s = std::regex_replace(err, std::regex("[0-9]+\\.[0-9]+ s\n"), "T s\n");
  // A digit or a point must follow the word, so "objective 12.5," becomes "objective X," while
  // "the objective stayed below" in the result line is left as it is.
  return std::regex_replace(s, std::regex("objective [0-9.]+"), "objective X");
}

// The corpus with its tags taken off, as the tagger reads it.
std::string Untagged(const std::string& tagged) {
  // Cuts from each slash to the next space or line end: "the/DET dog/NOUN\n" becomes "the dog\n".
  // The cut begins at the first slash of a token, so a word with a slash of its own would lose its
  // tail; the corpora passed here must have one slash per token for the round trip to hold.
  return std::regex_replace(tagged, std::regex("/[^ \n]*"), "");
}

// Trains with three threads until the stopping rule ends the run, checks the whole log, then feeds
// the corpus without its tags to the tagger and expects the tagged corpus back.
TEST(Train, WritesAModelTheTaggerTagsItsCorpusWith) {
  TempDir dir;
  // The model gets a folder of its own, so that the listing below can show whether training left a
  // temporary file beside it.
  const std::string model = dir.Path() + "/tiny.model";
  const std::string corpus = DataPath("train/tiny.txt");
  CommandResult r =
      RunTool("train", {"-c", "10", "-p", "3", DataPath("train/words.template"), corpus, model});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  std::string iterations;
  // The error at iterations 1, 2 and from 3 on: 2 of 18 tokens is 11.111%, then none. The strings
  // stop inside the parenthesis because the loop appends the rest of the line.
  const char* errors[] = {"11.111% (2", "11.111% (2", "0.000% (0"};
  for (int k = 1; k <= 12; ++k) {
    // The index is held at 2 from the third iteration on: k = 1 gives 0, k = 2 gives 1, and k = 3
    // to 12 all give 2, the line with no errors.
    iterations += "iteration " + std::to_string(k) + ": objective X, training error " +
                  std::string(errors[std::min(k, 3) - 1]) +
                  " of 18 tokens), active features 34, T s\n";
  }
  // The 234 weights follow from the other counts: "B" is one feature with a weight for each pair
  // of labels, 6 * 6 = 36, and the other 33 features have one weight per label, 33 * 6 = 198. A
  // change to the corpus or the template moves these numbers together.
  EXPECT_EQ(Masked(r.err),
            "corpus \"" + corpus + "\": 5 sentences, 18 tokens, 6 labels\n"
            "features: 34 of 34 strings seen at least 1 times, 234 weights, 4 templates\n"
            "training: CRF-L2, C 10, eta 0.0001, at most 10000 iterations, 3 threads\n" +
                iterations +
                "result: the relative change of the objective stayed below 0.0001 for 3 "
                "iterations; 12 iterations, objective X, training error 0.000%\n"
                "done: wrote \"" + model + "\" (6 labels, 34 features, 234 weights) in T s\n");
  // Nothing but the model is left behind.
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"tiny.model"});
  const std::string tagged = ReadFile(corpus);
  // The tagger's output must equal the corpus byte for byte, which can hold only because the
  // training above ended with 0 errors on it.
  ExpectRun(RunTagger({model}, Untagged(tagged)), tagged, "", 0, "tagging");
}

// --column, as eval, lexicon and tag spell it, and --tag-column, its old name, train alike.
TEST(Train, ColumnUnderEitherName) {
  TempDir dir;
  const std::string templates = DataPath("train/words.template");
  const std::string corpus = DataPath("train/tiny.conllu");
  std::string models[2];
  const char* names[] = {"--column", "--tag-column"};
  for (int k = 0; k < 2; ++k) {
    // Each run writes its own file, m0 and m1, so the second cannot pass by finding the model of
    // the first.
    const std::string model = dir.Path() + "/m" + std::to_string(k);
    // The same two iterations on one thread leave the spelling of the option as the only
    // difference between the runs, so the files can be compared as bytes.
    const CommandResult r =
        RunTool("train", {names[k], "xpos", "-m", "2", "-p", "1", templates, corpus, model});
    EXPECT_EQ(r.status, 0) << names[k];
    models[k] = ReadFile(model);
  }
  // Equality alone would also hold if both names were ignored and both runs took the default
  // column, upos. The search after it rules that out; its line ends make "POS" match as a whole
  // label line and not as part of a longer one.
  EXPECT_EQ(models[0], models[1]);
  // The XPOS tags, not the UPOS ones, are the model's labels.
  EXPECT_NE(models[0].find("\nPOS\n"), std::string::npos);
}

// By default one thread per core this process may run on, which a container or taskset may
// hold to fewer than the machine has.
TEST(Train, ThreadsByDefaultAreTheUsableCores) {
  // The mask the test process started with. It has to be read before the process is pinned, both
  // to find a usable core and to put things back afterwards.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // Core 0 may be outside the mask, in a container for example, and pinning to a core that is not
  // allowed would fail. The search ends because a running process has at least one core in its
  // mask.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the command inherits it
  TempDir dir;
  // No -p is given, so the thread count is the tool's own choice; one iteration is enough, since
  // the count is printed before the first.
  const CommandResult r = RunTool("train", {"-m", "1", DataPath("train/words.template"),
                                            DataPath("train/tiny.txt"), dir.Path() + "/m"});
  // Restored before the checks, so that later tests in this process, and the commands they start,
  // get all their cores again. An ASSERT placed between the pinning and this line could return
  // early and leave the process on one core.
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(", at most 1 iterations, 1 threads\n"), std::string::npos) << r.err;
}

// Covers in one run a template that training leaves out, the xpos column and a held-out corpus,
// then checks that the written model still carries the left-out template.
TEST(Train, ConlluWithHeldOutCorpusAndWarnings) {
  TempDir dir;
  const std::string model = dir.Path() + "/m";
  const std::string templates = dir.Write("t", "U00:%x[0,0]\nB01:%x[0,0]\nB\n");
  const std::string corpus = DataPath("train/tiny.conllu");
  // The training corpus is its own held-out corpus, so the two figures must mirror each other:
  // 0.000% training error beside 100.000% held-out accuracy. With -m 2 the run ends at the limit,
  // as the other stopping rule needs 3 iterations.
  CommandResult r = RunTool("train", {"--tag-column", "xpos", "-m", "2", "--dev", corpus, "-p",
                                      "1", templates, corpus, model});
  // The result is put together again with the masked log, as the raw one differs from run to run.
  // Of the 3 templates counted, "B01" yields no feature: 6 strings of "U00" with 6 weights each
  // and "B" with 36 make 7 features and 72 weights.
  ExpectRun({r.out, Masked(r.err), r.status}, "",
            "WARNING: bigram template \"B01:%x[0,0]\" on line 2 of \"" + templates +
                "\" is left out: the tagger scores only the bare \"B\"\n"
                "corpus \"" + corpus + "\": 2 sentences, 7 tokens, 6 labels\n"
                "features: 7 of 7 strings seen at least 1 times, 72 weights, 3 templates\n"
                "held-out corpus \"" + corpus + "\": 2 sentences, 7 tokens\n"
                "training: CRF-L2, C 1, eta 0.0001, at most 2 iterations, 1 threads\n"
                "iteration 1: objective X, training error 0.000% (0 of 7 tokens), active "
                "features 7, held-out accuracy 100.000%, T s\n"
                "iteration 2: objective X, training error 0.000% (0 of 7 tokens), active "
                "features 7, held-out accuracy 100.000%, T s\n"
                "result: reached the iteration limit (2); 2 iterations, objective X, training "
                "error 0.000%, held-out accuracy 100.000%\n"
                "done: wrote \"" + model + "\" (6 labels, 7 features, 72 weights) in T s\n",
            0, "conllu");
  // The left-out template stays in the model, where the tagger warns about it too.
  ExpectRun(RunTagger({model}, "The dog 's bark .\n"),
            "The/DT dog/NN 's/POS bark/NN ./.\n",
            "WARNING: bigram template \"B01:%x[0,0]\" of \"" + model +
                "\" is ignored in tagging: only \"B\" enters the transition score\n",
            0, "tagging");
}

TEST(Train, MalformedCorpusLineStopsTheRun) {
  TempDir dir;
  const std::string corpus = dir.Write("c.txt", "the/DET dog/NOUN\nthe dog/NOUN\n");
  const std::string model = dir.Path() + "/m";
  ExpectRun(RunTool("train", {DataPath("train/words.template"), corpus, model}), "",
            "ERROR: malformed line 2 in \"" + corpus +
                "\": token \"the\" has no \"/\" before its tag\n",
            1, "word/tag");
  // One field short: the line has 9 fields where CoNLL-U has 10. No --format is given, so this
  // message can come only from the choice of the format by the file name.
  const std::string conllu = dir.Write("c.conllu", "1\tthe\t_\tDET\t_\t_\t0\tr\t_\n");
  ExpectRun(RunTool("train", {DataPath("train/words.template"), conllu, model}), "",
            "ERROR: malformed line 1 in \"" + conllu +
                "\": 10 tab-separated fields expected, found 9\n",
            1, "CoNLL-U by its name");
  // The same file read as word-tag: the tabs do not split it, so the whole line is one token, and
  // that token has no slash.
  ExpectRun(RunTool("train", {"--format", "word-tag", DataPath("train/words.template"), conllu,
                              model}),
            "",
            "ERROR: malformed line 1 in \"" + conllu + "\": token \"1\tthe\t_\tDET\t_\t_\t0\tr\t_\" "
            "has no \"/\" before its tag\n",
            1, "--format word-tag overrides the name");
  // The held-out corpus is read after the training corpus has been read and its features counted,
  // so those two lines come before the error.
  ExpectRun(RunTool("train", {"--dev", corpus, DataPath("train/words.template"),
                              DataPath("train/tiny.txt"), model}),
            "",
            "corpus \"" + DataPath("train/tiny.txt") + "\": 5 sentences, 18 tokens, 6 labels\n"
            "features: 34 of 34 strings seen at least 1 times, 234 weights, 4 templates\n"
            "ERROR: malformed line 2 in \"" + corpus + "\": token \"the\" has no \"/\" before its "
            "tag\n",
            1, "held-out corpus");
  // None of the four runs may leave a model, not even the last one, which had already read a good
  // training corpus.
  EXPECT_EQ(FolderContents(dir.Path()), (std::vector<std::string>{"c.conllu", "c.txt"}));
}

// Inputs and outputs that make a run impossible. Each expected log is a single ERROR line with no
// "corpus" summary before it, so these problems must be found before that summary is printed; that
// goes for the output path too.
TEST(Train, FilesThatCannotBeUsed) {
  TempDir dir;
  const std::string templates = DataPath("train/words.template");
  const std::string corpus = DataPath("train/tiny.txt");
  const std::string model = dir.Path() + "/m";
  // Serves three purposes: a file that does not exist, as template and as corpus, and a folder
  // that does not exist, as the place of the model.
  const std::string missing = dir.Path() + "/missing";
  const std::string badTemplate = dir.Write("bad.template", "U00:%x[0,0]\nX\n");
  // Only blank lines: the file opens and reads without an error but yields no sentence, which is a
  // failure of its own.
  const std::string empty = dir.Write("empty.txt", "\n\n");
  // Tags no model can have as labels: the corpus readers split at blanks only where the
  // format does.
  const std::string tabTag = dir.Write("tab.txt", "the/DET dog/NO\tUN\n");
  // CoNLL-U fields are split at tabs only, so the space stays inside the tag "DE T". In the
  // word-tag file above it is the tab that stays inside, and the message shows it as \x09.
  const std::string spaceTag =
      dir.Write("space.conllu", "1\tthe\tthe\tDE T\t_\t_\t0\troot\t_\t_\n\n");
  // The common end of both label errors. Such a label would break up the tagger's output, where
  // blanks, tabs and line ends separate the tokens.
  const std::string blanks = ", and the tagger writes labels between blanks, tabs and line ends\n";
  // A link whose target's folder does not exist: the target is written beside itself.
  const std::string link = dir.Path() + "/link";
  // A relative link target is resolved from the folder of the link, so this one points to "m" in
  // the missing folder. The expected error names that folder and not the one that holds the link.
  ASSERT_EQ(symlink("missing/m", link.c_str()), 0);
  const RunCase cases[] = {
      {.name = "no template file", .args = {missing, corpus, model},
       .err = "ERROR: could not open \"" + missing + "\": No such file or directory\n",
       .status = 1},
      {.name = "no corpus", .args = {templates, missing, model},
       .err = "ERROR: could not open \"" + missing + "\": No such file or directory\n",
       .status = 1},
      {.name = "a line that is not a template", .args = {badTemplate, corpus, model},
       .err = "ERROR: line 2 of \"" + badTemplate +
              "\": \"X\" is not a template: templates begin with \"U\" or \"B\"\n",
       .status = 1},
      {.name = "a corpus without sentences", .args = {templates, empty, model},
       .err = "ERROR: \"" + empty + "\" holds no sentence\n", .status = 1},
      {.name = "a tag with a tab", .args = {templates, tabTag, model},
       .err = "ERROR: the label \"NO\\x09UN\" in \"" + tabTag + "\" holds a tab" + blanks,
       .status = 1},
      {.name = "a tag with a space", .args = {templates, spaceTag, model},
       .err = "ERROR: the label \"DE T\" in \"" + spaceTag + "\" holds a space" + blanks,
       .status = 1},
      {.name = "a model folder that does not exist", .args = {templates, corpus, missing + "/m"},
       .err = "ERROR: cannot write \"" + missing + "/m\" into \"" + missing +
              "/\": No such file or directory\n",
       .status = 1},
      {.name = "a link into a folder that does not exist", .args = {templates, corpus, link},
       .err = "ERROR: cannot write \"" + link + "\" into \"" + missing +
              "/\": No such file or directory\n",
       .status = 1},
      {.name = "a model that is a folder", .args = {templates, corpus, dir.Path()},
       .err = "ERROR: cannot write \"" + dir.Path() +
              "\": it is a folder; give the path of a file to write\n",
       .status = 1},
      {.name = "the corpus and the template both on standard input",
       .args = {"-", "-", model},
       .err = "ERROR: \"-\" (standard input) is given as 2 inputs, and it can be read only "
              "once; give the others as files\n",
       .status = 1},
  };
  // The args of a case hold only what follows "train"; the command is the same for all of them.
  for (const RunCase& c : cases) ExpectRun({kTool, "train"}, c);
}

// A model trained on tiny.txt, continued on it and one more sentence with a new label: the
// run starts near the end (0 errors from the second iteration) and the model tags the new
// label. The starting model comes on standard input.
TEST(Train, InitContinuesFromAModel) {
  TempDir dir;
  const std::string templates = DataPath("train/words.template");
  const std::string first = dir.Path() + "/first.txt";
  // The starting model is trained with the same cost as the continued run. The ASSERT stops the
  // test here if it fails, as everything below reads this file.
  ASSERT_EQ(RunTool("train", {"-c", "10", "-p", "2", templates, DataPath("train/tiny.txt"),
                              first})
                .status,
            0);
  // The added sentence brings 4 tokens (18 + 4 = 22), a sixth sentence and PROPN as the seventh
  // label. It is appended directly, so tiny.txt has to end with a line end.
  const std::string corpus = dir.Write(
      "more.txt", ReadFile(DataPath("train/tiny.txt")) + "the/DET fox/PROPN jumps/VERB ./.\n");
  const std::string model = dir.Path() + "/more.model";
  // The "-" makes the tool read the starting model from standard input, which is given here as the
  // last argument.
  CommandResult r = RunTool(
      "train", {"--init", "-", "-c", "10", "-p", "2", templates, corpus, model}, ReadFile(first));
  std::string iterations;
  for (int k = 1; k <= 11; ++k) {
    // One wrong token of 22 is 4.545%, and only at the first iteration, where training from
    // nothing had 2 errors of 18 twice.
    iterations += "iteration " + std::to_string(k) + ": objective X, training error " +
                  (k == 1 ? "4.545% (1" : "0.000% (0") +
                  " of 22 tokens), active features 39, T s\n";
  }
  // The merged sizes follow the same sum as before, now with 7 labels: 38 features of 7 weights
  // are 266, and "B" with 7 * 7 = 49 makes 315. Five of the 39 features are new beside the 34 of
  // the starting model.
  ExpectRun({r.out, Masked(r.err), r.status}, "",
            "starting model \"-\": 6 labels, 34 features\n"
            "corpus \"" + corpus + "\": 6 sentences, 22 tokens, 7 labels\n"
            "features: 39 of 39 strings seen at least 1 times or in the starting model, 315 "
            "weights, 4 templates\n"
            "training: CRF-L2, C 10, eta 0.0001, at most 10000 iterations, 2 threads\n" +
                iterations +
                "result: the relative change of the objective stayed below 0.0001 for 3 "
                "iterations; 11 iterations, objective X, training error 0.000%\n"
                "done: wrote \"" + model + "\" (7 labels, 39 features, 315 weights) in T s\n",
            0, "--init");
  const std::string tagged = ReadFile(corpus);
  // The corpus includes the added sentence, so the new label PROPN must come back as well as the
  // old ones.
  ExpectRun(RunTagger({model}, Untagged(tagged)), tagged, "", 0, "tagging");
}

// Models that cannot start the training: one line naming the problem (after the loader's own
// lines where the loader refuses the file), status 1, nothing written.
TEST(Train, InitModelsThatCannotStart) {
  TempDir dir;
  const std::string templates = DataPath("train/words.template");
  const std::string corpus = DataPath("train/tiny.txt");
  const std::string good = dir.Path() + "/m.txt";
  // A good model that the broken ones below are made from. One thread and fixed settings keep its
  // text steady, which matters because the truncated copy is cut at a byte position.
  ASSERT_EQ(RunTool("train", {"-c", "10", "-p", "1", templates, corpus, good}).status, 0);
  const std::string text = ReadFile(good);
  ASSERT_EQ(RunTool("compile-model", {good, dir.Path() + "/m.bin"}).status, 0);
  // Writes a copy of the good model with the first occurrence of a string replaced. The check is
  // an EXPECT because an ASSERT cannot be used in a lambda that returns a value; if the string is
  // missing, replace() then throws out_of_range, so no unedited copy is written.
  auto edited = [&](const std::string& name, const std::string& from, const std::string& to) {
    std::string copy = text;
    const size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << name;
    return dir.Write(name, copy.replace(at, from.size(), to));
  };
  // Lacks "U02", which the model has; the next one adds "U03", which the model lacks. The two
  // cases check that the difference is found in both directions and that the message names the
  // right side.
  const std::string fewer = dir.Write("fewer.template", "U00:%x[0,0]\nU01:%x[-1,0]\nB\n");
  const std::string more =
      dir.Write("more.template", "U00:%x[0,0]\nU01:%x[-1,0]\nU02:%x[0,8]\nU03:%x[1,0]\nB\n");
  // The lines in another order, as CRF++ writes them, are the same templates.
  const std::string reordered = dir.Write("reordered.template",
                                          "B\nU02:%x[0,8]\nU01:%x[-1,0]\nU00:%x[0,0]\n");
  const std::string out = dir.Path() + "/out.txt";
  // Half of the file in bytes, which keeps the header and the features but only 96 of the 234
  // weights. That is enough for the 36 of "B" and ten features of 6, so 34 - 11 = 23 features are
  // cut off. A change to the corpus or the training settings can move both numbers.
  const std::string truncated = dir.Write("truncated.txt", text.substr(0, text.size() / 2));
  // A repeated label line gives 7 lines but still 6 distinct labels. The line ends around "ADV"
  // keep the edit to a whole line.
  const std::string twice = edited("twice.txt", "\nADV\n", "\nADV\nADV\n");
  const std::string columns = edited("columns.txt", "xsize: 12", "xsize: 13");
  // The first weight, past what a float holds.
  const size_t first = text.rfind("\n\n") + 2;
  // The weights begin after the last blank line, and only the first of them is replaced. 1e39 fits
  // a double but exceeds the largest float, about 3.4e38. Its line is 53 because 4 header lines, 6
  // labels, 4 templates and 34 features, each block followed by a blank line, take up 52.
  const std::string huge = dir.Write(
      "huge.txt", text.substr(0, first) + "1e39" + text.substr(text.find('\n', first)));
  const std::string lexicon = dir.Write("lexicon.txt", "the\tDET\n");
  const std::string empty = dir.Write("empty.txt", "");
  const std::string missing = dir.Path() + "/missing.txt";
  // The compiled form of the good model. It holds the same training, but --init accepts text
  // models only.
  const std::string bin = dir.Path() + "/m.bin";
  const RunCase cases[] = {
      {.name = "a template fewer", .args = {"--init", good, fewer, corpus, out},
       .err = "ERROR: the templates of \"" + good + "\" are not those of \"" + fewer +
              "\": \"U02:%x[0,8]\" is in \"" + good + "\" only\n",
       .status = 1},
      {.name = "a template more", .args = {"--init", good, more, corpus, out},
       .err = "ERROR: the templates of \"" + good + "\" are not those of \"" + more +
              "\": \"U03:%x[1,0]\" is in \"" + more + "\" only\n",
       .status = 1},
      {.name = "a binary model", .args = {"--init", bin, templates, corpus, out},
       .err = "ERROR: \"" + bin +
              "\" is a binary model: --init takes the text model it was compiled from\n",
       .status = 1},
      {.name = "weights cut off", .args = {"--init", truncated, templates, corpus, out},
       .err = "WARNING: 23 features of \"" + truncated +
              "\" have weights past the end of the model and are ignored\n"
              "ERROR: \"" + truncated + "\" holds 96 weights, but its header says maxid 234\n",
       .status = 1},
      {.name = "a label twice", .args = {"--init", twice, templates, corpus, out},
       .err = "ERROR: crf model \"" + twice + "\": its 7 label lines name only 6 distinct labels\n",
       .status = 1},
      {.name = "other columns", .args = {"--init", columns, templates, corpus, out},
       .err = "WARNING: crf model \"" + columns +
              "\" was trained on other columns (its header gives xsize: 13); the tagger gives "
              "each token 12 columns (the token, three flags, four prefixes, four suffixes): "
              "train the model on the output of \"rer_udarod-tool features\"\n"
              "ERROR: \"" + columns + "\" was trained over 13 columns, not the tagger's 12\n",
       .status = 1},
      {.name = "a weight past a float", .args = {"--init", huge, templates, corpus, out},
       .err = "ERROR: crf model \"" + huge +
              "\": weight 0 (line 53) is \"1e39\", which is not a finite single-precision number\n",
       .status = 1},
      {.name = "a lexicon", .args = {"--init", lexicon, templates, corpus, out},
       .err = "ERROR: \"" + lexicon + "\" is a text lexicon, not a model\n", .status = 1},
      {.name = "an empty file", .args = {"--init", empty, templates, corpus, out},
       .err = "ERROR: crf model \"" + empty + "\" is empty\nERROR: could mmap() crf model \"" +
              empty + "\"\n",
       .status = 1},
      {.name = "no file", .args = {"--init", missing, templates, corpus, out},
       .err = "ERROR: crf model \"" + missing +
              "\": No such file or directory\nERROR: could not open crf model \"" + missing +
              "\"\n",
       .status = 1},
      {.name = "the model written over itself", .args = {"--init", good, templates, corpus, good},
       .err = "ERROR: the output \"" + good + "\" is the same file as the input \"" + good +
              "\": writing it would destroy what is read; give another output path\n",
       .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "train"}, c);
  // The listing has no out.txt, so no refused run wrote its output. It must be taken before the
  // next run, which succeeds and does write that file.
  EXPECT_EQ(FolderContents(dir.Path()),
            (std::vector<std::string>{"columns.txt", "empty.txt", "fewer.template", "huge.txt",
                                      "lexicon.txt", "m.bin", "m.txt", "more.template",
                                      "reordered.template", "truncated.txt", "twice.txt"}));
  // Uses the good model once more, after the case that tried to write over it, so it also needs
  // that file to be still usable.
  EXPECT_EQ(RunTool("train", {"--init", good, "-p", "1", reordered, corpus, out}).status, 0)
      << "templates in another order";
}

// Threads that cannot start (here each wants a stack larger than memory) end the run with one
// line and status 1, as tag -t does, and leave no model.
TEST(Train, ThreadsThatCannotStart) {
  TempDir dir;
  const std::string corpus = DataPath("train/tiny.txt");
  // The shell counts the limit in units of 1024 bytes, so this asks for nearly 1 TiB, and glibc
  // takes the default stack size of new threads from it. "$0" is the tool, passed as the first
  // argument after the script, and exec puts the tool in the place of the shell, so the status
  // checked is the tool's own.
  const std::string shell =
      "ulimit -s 1000000000 && exec \"$0\" train -p 15 \"$1\" \"$2\" \"$3\"";
  const std::string model = dir.Path() + "/m.txt";
  // The corpus, features and training lines still come out, as the threads are started only after
  // them. The system's text is that of EAGAIN, which pthread_create returns when it lacks the
  // resources for a thread.
  ExpectRun(RunCommand({"/bin/sh", "-c", shell, kTool, DataPath("train/words.template"), corpus,
                        model}),
            "",
            "corpus \"" + corpus + "\": 5 sentences, 18 tokens, 6 labels\n"
            "features: 34 of 34 strings seen at least 1 times, 234 weights, 4 templates\n"
            "training: CRF-L2, C 1, eta 0.0001, at most 10000 iterations, 15 threads\n"
            "ERROR: could not start 15 threads: Resource temporarily unavailable\n",
            1, "train -p 15");
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{});
}

// A --plot that is MODEL itself, by the same or another path, is refused before anything is
// read, whether MODEL exists yet or not.
TEST(Train, APlotThatIsTheModelIsRefused) {
  TempDir dir;
  const std::string t = DataPath("train/words.template");
  const std::string c = DataPath("train/tiny.txt");
  const std::string model = dir.Path() + "/m.txt";
  const std::string link = dir.Path() + "/curve.svg";
  // The link points to a model that does not exist yet, so the two paths cannot be matched by
  // looking at existing files alone: the link has to be followed to its target's name.
  ASSERT_EQ(symlink("m.txt", link.c_str()), 0);
  // Builds the expected message with each path spelled as it was given, the plot first, even where
  // both lead to one file.
  auto same = [](const std::string& plot, const std::string& out) {
    return "ERROR: the outputs \"" + plot + "\" and \"" + out +
           "\" are the same file: one would overwrite the other; give each its own path\n";
  };
  // The same file by another spelling, which a plain comparison of the two strings would take for
  // a different one.
  const std::string other = dir.Path() + "/./m.txt";
  const RunCase cases[] = {
      {.name = "the same path", .args = {"--plot", model, t, c, model}, .err = same(model, model),
       .status = 1},
      {.name = "another spelling", .args = {"--plot", other, t, c, model},
       .err = same(other, model), .status = 1},
      {.name = "a link to the model", .args = {"--plot", link, t, c, model},
       .err = same(link, model), .status = 1},
  };
  for (const RunCase& k : cases) {
    ExpectRun({kTool, "train"}, k);
    // Checked after each case, so that a file left by one run is blamed on that run. The link is
    // all that may be there: neither a model nor a plot has been started.
    EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"curve.svg"}) << k.name;
  }
  // A model that exists already, as plot and as model.
  dir.Write("m.txt", "old\n");
  // Now the file exists, and plot and model can also be recognized as one through the file itself.
  // The message must be the same as before.
  ExpectRun(RunTool("train", {"--plot", link, t, c, model}), "", same(link, model), 1,
            "an existing model");
  // The old content shows that the refusal comes before the output is opened for writing, which
  // would have emptied the file.
  EXPECT_EQ(ReadFile(model), "old\n");
}

// A plot that cannot be written is reported once; training goes on, the model is written, and
// the status says the plot was lost.
TEST(Train, APlotThatCannotBeWrittenLeavesTheModel) {
  TempDir dir;
  const std::string corpus = DataPath("train/tiny.txt");
  const std::string model = dir.Path() + "/m.txt";
  // On Linux /dev/full can be opened, but each write to it fails with "No space left on device",
  // so the failure comes during training and not when the arguments are checked.
  const CommandResult r = RunTool(
      "train", {"-m", "2", "-p", "1", "--plot", "/dev/full", DataPath("train/words.template"),
                corpus, model});
  EXPECT_EQ(r.out, "");
  // The write error stands between the two iterations and does not come again after the second;
  // the last line repeats the loss after "done", where it is easier to notice. Two iterations are
  // the least that can show that the error is reported once.
  EXPECT_EQ(Masked(r.err),
            "corpus \"" + corpus + "\": 5 sentences, 18 tokens, 6 labels\n"
            "features: 34 of 34 strings seen at least 1 times, 234 weights, 4 templates\n"
            "training: CRF-L2, C 1, eta 0.0001, at most 2 iterations, 1 threads\n"
            "iteration 1: objective X, training error 11.111% (2 of 18 tokens), active features "
            "34, T s\n"
            "ERROR: could not write \"/dev/full\": No space left on device\n"
            "iteration 2: objective X, training error 11.111% (2 of 18 tokens), active features "
            "34, T s\n"
            "result: reached the iteration limit (2); 2 iterations, objective X, training error "
            "11.111%\n"
            "done: wrote \"" + model + "\" (6 labels, 34 features, 234 weights) in T s\n"
            "ERROR: the model is written, but not the learning curve \"/dev/full\"\n");
  EXPECT_EQ(r.status, 1);
  // The model that the same training without a plot writes.
  const std::string unplotted = dir.Path() + "/u.txt";
  // The same corpus, iterations and threads as above, so the missing plot is the only difference
  // and the two models can be compared byte for byte.
  ASSERT_EQ(RunTool("train", {"-m", "2", "-p", "1", DataPath("train/words.template"), corpus,
                              unplotted})
                .status,
            0);
  EXPECT_EQ(ReadFile(model), ReadFile(unplotted));
}

// Mistakes in the arguments: wrong numbers of paths, unknown or incomplete options and values out
// of range. The messages repeat the option as it was typed, so "-c" and "--cost=x" are reported
// under different names, and "-c" after the paths is still read as an option.
TEST(Train, CommandLine) {
  const std::string t = DataPath("train/words.template");
  const std::string c = DataPath("train/tiny.txt");
  // Each usage error: its message, if it has one, then the usage line.
  const RunCase cases[] = {
      {.name = "no arguments"},
      {.name = "two paths", .args = {t, c}},
      {.name = "four paths", .args = {t, c, "m", "n"}},
      {.name = "an unknown option", .args = {"-x", t, c, "m"},
       .err = "ERROR: unknown option \"-x\"\n"},
      {.name = "a missing value", .args = {t, c, "m", "-c"}, .err = "ERROR: -c wants a value\n"},
      {.name = "cutoff 0", .args = {"-f", "0", t, c, "m"},
       .err = "ERROR: -f wants a whole number of at least 1, not \"0\"\n"},
      {.name = "a cost that is not a number", .args = {"--cost=x", t, c, "m"},
       .err = "ERROR: --cost wants a number greater than 0, not \"x\"\n"},
      {.name = "cost 0", .args = {"-c", "0", t, c, "m"},
       .err = "ERROR: -c wants a number greater than 0, not \"0\"\n"},
      {.name = "a cost whose inverse is not finite", .args = {"-c", "1e-320", t, c, "m"},
       .err = "ERROR: -c wants a number greater than 0 whose inverse is finite, not "
              "\"1e-320\"\n"},
      {.name = "MIRA", .args = {"-a", "MIRA", t, c, "m"},
       .err = "ERROR: -a wants CRF-L2 or CRF-L1, not \"MIRA\"\n"},
      {.name = "a negative eta", .args = {"-e", "-1", t, c, "m"},
       .err = "ERROR: -e wants a number of at least 0, not \"-1\"\n"},
      {.name = "a negative pruning", .args = {"--prune", "-0.1", t, c, "m"},
       .err = "ERROR: --prune wants a number of at least 0, not \"-0.1\"\n"},
      {.name = "trailing text", .args = {"-m", "10x", t, c, "m"},
       .err = "ERROR: -m wants a whole number of at least 1, not \"10x\"\n"},
      {.name = "no threads", .args = {"-p", "0", t, c, "m"},
       .err = "ERROR: -p wants a whole number from 1 to 1024, not \"0\"\n"},
      {.name = "an unknown format", .args = {"--format", "csv", t, c, "m"},
       .err = "ERROR: --format wants word-tag or conllu, not \"csv\"\n"},
      {.name = "an unknown column", .args = {"--tag-column=lemma", t, c, "m"},
       .err = "ERROR: --tag-column wants upos or xpos, not \"lemma\"\n"},
  };
  // Taken by value because each case is completed in the loop. Among them, 1e-320 is greater than
  // 0 and passes a plain sign check, but its inverse, 1e320, is past the largest double, about
  // 1.8e308, and becomes infinite.
  for (RunCase k : cases) {
    // The cases with a wrong number of paths have no message, so the usage line is all that is
    // expected from them.
    k.err += kUsage;
    // Usage errors end with 2, while the runs above that failed over their files or threads end
    // with 1, so a script can tell the two apart.
    k.status = 2;
    ExpectRun({kTool, "train"}, k);
  }
  // Help that was asked for is no error: the usage line comes first here too, but on standard
  // output, with nothing on standard error and status 0. The literals are split only to fit the
  // source lines; the line breaks of the real text are the \n in them, and the spaces that align
  // the columns are compared too.
  ExpectRun(RunTool("train", {"--help"}),
            kUsage +
                "Trains a linear-chain CRF on the tagged CORPUS with the CRF++ TEMPLATE; writes "
                "the text model MODEL.\n\noptions:\n"
                "  -f, --freq N            keeps features seen at least N times (default: 1)\n"
                "  -c, --cost C            the cost C: a smaller C regularizes more (default: "
                "1)\n"
                "  -a, --algorithm A       CRF-L2 or CRF-L1 (default: CRF-L2)\n"
                "  -e, --eta E             stops when the objective changes by less than E, "
                "relatively, for\n"
                "                          3 iterations (default: 0.0001)\n"
                "  -m, --max-iterations N  stops after N iterations (default: 10000)\n"
                "  --prune W               then sets the feature weights smaller than W in "
                "magnitude to 0\n"
                "                          (the transitions stay), which the binary compiler "
                "drops\n"
                "                          (default: 0, none)\n"
                "  -p, --threads N         threads (default: one per core this process may "
                "run on;\n"
                "                          CRF++ uses 1)\n"
                "  --dev FILE              reports the accuracy on the tagged FILE at each "
                "iteration\n"
                "                          (default: none)\n"
                "  --init MODEL.txt        starts from the weights of this CRF++ text model, "
                "trained with\n"
                "                          the same templates; labels and features merged "
                "(default: none)\n"
                "  --format F              the form of CORPUS and FILE (default: conllu for a "
                ".conllu\n"
                "                          file, else word-tag)\n"
                "  --column C              upos or xpos, the tag of a CoNLL-U token "
                "(--tag-column too)\n"
                "                          (default: upos)\n"
                "  --plot FILE.svg         draws the learning curve as SVG, rewritten as "
                "training goes\n"
                "                          (default: none)\n"
                "  --progress              a progress line while the corpora are read; "
                "--no-progress:\n"
                "                          none (default: on when standard error is a "
                "terminal)\n",
            "", 0, "--help");
}

}  // namespace
