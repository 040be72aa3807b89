// rer_udarod-tool tokenize and tag --raw, run as built: raw text in, sentences of tokens in
// each format out, the tokenizer chosen by the model, threads, and the errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::RunCommand;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTool;

std::string ProjectPath(const std::string& path) { return DataPath("../../" + path); }

const std::string kTokenizeUsage =
    "usage: rer_udarod-tool tokenize [--tokenizer ud|brown|neutral|french|welsh] "
    "[--format text|conllu|json]\n";
// Two sentences, a line of spaces alone, and a byte that is not UTF-8.
const std::string kText = "I don't know.  It's \"here\"!\n   \n\xFF ok\n";

TEST(Tokenize, WritesEachFormat) {
  const RunCase cases[] = {
      {.name = "text, the Web Treebank's words",
       .args = {},
       .input = kText,
       .out = "I do n't know .\nIt 's \" here \" !\n\xFF ok\n"},
      {.name = "text, Brown's tokens",
       .args = {"--tokenizer", "brown"},
       .input = kText,
       .out = "I don't know .\nIt's \" here \" !\n\xFF ok\n"},
      {.name = "text, the neutral convention's tokens",
       .args = {"--tokenizer", "neutral"},
       .input = kText + "L'homme-clé 5pm.\n",
       .out = "I don't know .\nIt's \" here \" !\n\xFF ok\nL'homme-clé 5pm .\n"},
      {.name = "text, French elision",
       .args = {"--tokenizer", "french"},
       .input = kText + "L'homme-clé 5pm.\n",
       .out = "I don't know .\nIt's \" here \" !\n\xFF ok\nL' homme-clé 5pm .\n"},
      {.name = "text, Welsh clitics",
       .args = {"--tokenizer", "welsh"},
       .input = kText + "Mae'r plant i'w gweld, L'homme-clé.\n",
       .out = "I don't know .\nIt's \" here \" !\n\xFF ok\n"
              "Mae 'r plant i 'w gweld , L'homme-clé .\n"},
      {.name = "conllu",
       .args = {"--format", "conllu"},
       .input = kText,
       .out = "# newpar\n# sent_id = 1.1\n# text = I don't know.\n"
              "1\tI\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "2-3\tdon't\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "2\tdo\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "3\tn't\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "4\tknow\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "5\t.\t_\t_\t_\t_\t_\t_\t_\t_\n\n"
              "# sent_id = 1.2\n# text = It's \"here\"!\n"
              "1-2\tIt's\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "1\tIt\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "2\t's\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "3\t\"\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "4\there\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "5\t\"\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "6\t!\t_\t_\t_\t_\t_\t_\t_\t_\n\n"
              "# newpar\n# sent_id = 3.1\n# text = \xFF ok\n"
              "1\t\xFF\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "2\tok\t_\t_\t_\t_\t_\t_\t_\t_\n\n"},
      {.name = "json, code point and byte offsets",
       .args = {"--format", "json"},
       .input = "Ünï, 日本。\n",
       .out = "{\"line\":1,\"text\":\"Ünï, 日本。\",\"tokens\":["
              "{\"form\":\"Ünï\",\"start\":0,\"end\":3,\"start_byte\":0,\"end_byte\":5,"
              "\"space_after\":false,\"words\":[\"Ünï\"]},"
              "{\"form\":\",\",\"start\":3,\"end\":4,\"start_byte\":5,\"end_byte\":6,"
              "\"space_after\":true,\"words\":[\",\"]},"
              "{\"form\":\"日\",\"start\":5,\"end\":6,\"start_byte\":7,\"end_byte\":10,"
              "\"space_after\":false,\"words\":[\"日\"]},"
              "{\"form\":\"本\",\"start\":6,\"end\":7,\"start_byte\":10,\"end_byte\":13,"
              "\"space_after\":false,\"words\":[\"本\"]},"
              "{\"form\":\"。\",\"start\":7,\"end\":8,\"start_byte\":13,\"end_byte\":16,"
              "\"space_after\":true,\"words\":[\"。\"]}],"
              "\"words\":[\"Ünï\",\",\",\"日\",\"本\",\"。\"]}\n"},
      {.name = "json, a byte that is not UTF-8",
       .args = {"--format", "json"},
       .input = "\xFF ok",
       .out = "{\"line\":1,\"text\":\"\\udcff ok\",\"tokens\":["
              "{\"form\":\"\\udcff\",\"start\":0,\"end\":1,\"start_byte\":0,\"end_byte\":1,"
              "\"space_after\":true,\"words\":[\"\\udcff\"]},"
              "{\"form\":\"ok\",\"start\":2,\"end\":4,\"start_byte\":2,\"end_byte\":4,"
              "\"space_after\":true,\"words\":[\"ok\"]}],\"words\":[\"\\udcff\",\"ok\"]}\n"},
      {.name = "white space alone gives nothing", .args = {}, .input = " \n\t\n\n", .out = ""},
      {.name = "an unknown tokenizer",
       .args = {"--tokenizer", "xx"},
       .err = "ERROR: --tokenizer wants ud, brown, neutral, french or welsh, not \"xx\"\n" +
              kTokenizeUsage,
       .status = 2},
      {.name = "an unknown format",
       .args = {"--format", "crfpp"},
       .err = "ERROR: --format wants text, conllu or json, not \"crfpp\"\n" + kTokenizeUsage,
       .status = 2},
      {.name = "a file",
       .args = {"in.txt"},
       .err = "ERROR: tokenize reads standard input and takes no file\n" + kTokenizeUsage,
       .status = 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tokenize"}, c);
}

// A sentence of the test set of UD Vietnamese-VTB and one of UD Uyghur-UDT (both CC BY-SA
// 4.0), cut by the neutral convention: Vietnamese words hold spaces ("dự đoán"), which cut
// them into their syllables here; Uyghur's Arabic comma and question mark are cut from the
// word before them, and a sentence does not end before a dash.
TEST(Tokenize, CutsVietnameseAndUyghur) {
  const RunCase cases[] = {
      {.name = "Vietnamese, a syllable a token",
       .args = {"--tokenizer", "neutral"},
       .input = "Như dự đoán của Thanh , mấy hôm sau Hùng gặp bà Loan thưa chuyện .\n",
       .out = "Như dự đoán của Thanh , mấy hôm sau Hùng gặp bà Loan thưa chuyện .\n"},
      {.name = "Uyghur",
       .args = {"--tokenizer", "neutral", "--format", "conllu"},
       .input = "- راستىنلا يادلاپ بولدىڭىزمۇ، قىزىم؟ - دېدى مىرزا مەھمۇد قىزىغا قاراپ،\n",
       .out = "# newpar\n# sent_id = 1.1\n"
              "# text = - راستىنلا يادلاپ بولدىڭىزمۇ، قىزىم؟ - دېدى مىرزا مەھمۇد قىزىغا قاراپ،\n"
              "1\t-\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "2\tراستىنلا\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "3\tيادلاپ\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "4\tبولدىڭىزمۇ\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "5\t،\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "6\tقىزىم\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "7\t؟\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "8\t-\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "9\tدېدى\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "10\tمىرزا\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "11\tمەھمۇد\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "12\tقىزىغا\t_\t_\t_\t_\t_\t_\t_\t_\n"
              "13\tقاراپ\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "14\t،\t_\t_\t_\t_\t_\t_\t_\t_\n\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tokenize"}, c);
}

// The shipped Vietnamese and Uyghur models from raw text (a sentence of each test set, CC BY-SA
// 4.0, UD Vietnamese-VTB and UD Uyghur-UDT): their catalogue language gives them the neutral
// tokenizer, which cuts Vietnamese at its spaces (the treebank's words of two syllables are
// two tokens) and splits the Arabic comma and question mark.
TEST(TagRaw, VietnameseAndUyghurWithTheirModels) {
  const RunCase cases[] = {
      {.name = "Vietnamese",
       .args = {"--raw", ProjectPath("models/vi_vtb-upos.bin"),
                ProjectPath("models/vi_vtb-upos.lex.bin")},
       .input = "Như dự đoán của Thanh, mấy hôm sau Hùng gặp bà Loan thưa chuyện.\n",
       .out = "Như/SCONJ dự/NOUN đoán/VERB của/ADP Thanh/PROPN ,/PUNCT mấy/DET hôm/NOUN sau/NOUN "
              "Hùng/PROPN gặp/VERB bà/NOUN Loan/PROPN thưa/VERB chuyện/NOUN ./PUNCT\n"},
      {.name = "Uyghur",
       .args = {"--raw", ProjectPath("models/ug_udt-upos.bin"),
                ProjectPath("models/ug_udt-upos.lex.bin")},
       .input = "- راستىنلا يادلاپ بولدىڭىزمۇ، قىزىم؟ - دېدى مىرزا مەھمۇد قىزىغا قاراپ،\n",
       .out = "-/PUNCT راستىنلا/ADJ يادلاپ/VERB بولدىڭىزمۇ/AUX ،/PUNCT قىزىم/NOUN ؟/PUNCT -/PUNCT "
              "دېدى/VERB مىرزا/NOUN مەھمۇد/NOUN قىزىغا/NOUN قاراپ/VERB ،/PUNCT\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

TEST(TagRaw, TokenizesThenTagsWithTheModelsConvention) {
  const std::string upos = ProjectPath("models/en-ewt-upos.bin");
  const std::string uposLexicon = ProjectPath("models/en-ewt-upos.lex.bin");
  const std::string xpos = ProjectPath("models/en-ewt-xpos.bin");
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  const std::string prose = "He said so,\" and left. I was optimistic.\n   \nI can't.\n";
  const std::string usage = testing_support::kTagUsage;
  const RunCase cases[] = {
      {.name = "text with the UPOS model: the UD tokenizer",
       .args = {"--raw", upos, uposLexicon},
       .input = prose,
       .out = "He/PRON said/VERB so/ADV ,/PUNCT \"/PUNCT and/CCONJ left/VERB ./PUNCT\n"
              "I/PRON was/AUX optimistic/ADJ ./PUNCT\n"
              "I/PRON ca/AUX n't/PART ./PUNCT\n"},
      {.name = "text with the Brown model: the Brown tokenizer",
       .args = {"--raw", brown},
       .input = "I can't.\n",
       .out = "I/PRON can't/VERB ./.\n"},
      {.name = "a carriage return is white space, without the tagger's warning",
       .args = {"--raw", brown},
       .input = "I can't.\r\n",
       .out = "I/PRON can't/VERB ./.\n"},
      {.name = "the tokenizer chosen",
       .args = {"--raw", "--tokenizer", "ud", brown},
       .input = "I can't.\n",
       .out = "I/PRON ca/X n't/X ./.\n"},
      {.name = "conllu, XPOS column",
       .args = {"--raw", "--format", "conllu", "--column", "xpos", xpos},
       .input = "I can't.\n",
       .out = "# newpar\n# sent_id = 1.1\n# text = I can't.\n"
              "1\tI\t_\t_\tPRP\t_\t_\t_\t_\t_\n"
              "2-3\tcan't\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "2\tca\t_\t_\tMD\t_\t_\t_\t_\t_\n"
              "3\tn't\t_\t_\tRB\t_\t_\t_\t_\t_\n"
              "4\t.\t_\t_\t.\t_\t_\t_\t_\t_\n\n"},
      {.name = "json with tags",
       .args = {"--raw", "--format", "json", brown},
       .input = "I can't.\n",
       .out = "{\"line\":1,\"text\":\"I can't.\",\"tokens\":["
              "{\"form\":\"I\",\"start\":0,\"end\":1,\"start_byte\":0,\"end_byte\":1,"
              "\"space_after\":true,\"words\":[\"I\"]},"
              "{\"form\":\"can't\",\"start\":2,\"end\":7,\"start_byte\":2,\"end_byte\":7,"
              "\"space_after\":false,\"words\":[\"can't\"]},"
              "{\"form\":\".\",\"start\":7,\"end\":8,\"start_byte\":7,\"end_byte\":8,"
              "\"space_after\":true,\"words\":[\".\"]}],"
              "\"words\":[\"I\",\"can't\",\".\"],\"tags\":[\"PRON\",\"VERB\",\".\"]}\n"},
      {.name = "crfpp",
       .args = {"--raw", "--format", "crfpp", upos},
       .input = "I can't.\n",
       .out = "I\tPRON\nca\tAUX\nn't\tPART\n.\tPUNCT\n\n"},
      {.name = "--tokenizer without --raw",
       .args = {"--tokenizer", "ud", upos},
       .err = "ERROR: --tokenizer goes with --raw\n" + usage,
       .status = 2},
      {.name = "-v in conllu",
       .args = {"--raw", "-v", "1", "--format", "conllu", upos},
       .err = "ERROR: -v and -n go with --raw in the text, crfpp and json formats only\n" + usage,
       .status = 2},
      {.name = "--paragraph without --raw",
       .args = {"--paragraph", "line", upos},
       .err = "ERROR: --paragraph goes with --raw\n" + usage,
       .status = 2},
      {.name = "--paragraph of an unknown kind",
       .args = {"--raw", "--paragraph", "empty", upos},
       .err = "ERROR: --paragraph wants blank or line, not \"empty\"\n" + usage,
       .status = 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

// Wrapped text: a paragraph's lines run to a blank line (spaces, tabs and a carriage return
// are blank), a line end inside it is a space, and offsets count from the input's start
// across the lines; "--paragraph line" keeps each line a paragraph.
TEST(TagRaw, ParagraphsRunToABlankLine) {
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  // Lines 1-3 one paragraph of two sentences, each across a line end; line 4 blank; lines
  // 5-6 (CRLF) another; "\xC3\xA9" one code point of two bytes.
  const std::string wrapped = "Caf\xC3\xA9 is\nopen. I\ncan.\n \t\r\nGo\r\nnow.\r\n";
  const auto token = [](const std::string& form, int start, int end, int startByte,
                        int endByte, bool space) {
    return "{\"form\":\"" + form + "\",\"start\":" + std::to_string(start) +
           ",\"end\":" + std::to_string(end) + ",\"start_byte\":" + std::to_string(startByte) +
           ",\"end_byte\":" + std::to_string(endByte) + ",\"space_after\":" +
           (space ? "true" : "false") + ",\"words\":[\"" + form + "\"]}";
  };
  const RunCase cases[] = {
      {.name = "text: sentences, not lines",
       .args = {"--raw", brown},
       .input = wrapped,
       .out = "Caf\xC3\xA9/NOUN is/VERB open/ADJ ./.\nI/PRON can/VERB ./.\nGo/VERB now/ADV ./.\n"},
      {.name = "text, each line a paragraph",
       .args = {"--raw", "--paragraph", "line", brown},
       .input = wrapped,
       .out = "Caf\xC3\xA9/NOUN is/VERB\nopen/ADJ ./.\nI/PRON\ncan/VERB ./.\nGo/VERB\n"
              "now/ADV ./.\n"},
      {.name = "conllu: a newpar a paragraph, its line ends spaces in the text",
       .args = {"--raw", "--format", "conllu", brown},
       .input = wrapped,
       .out = "# newpar\n# sent_id = 1.1\n# text = Caf\xC3\xA9 is open.\n"
              "1\tCaf\xC3\xA9\t_\tNOUN\t_\t_\t_\t_\t_\t_\n"
              "2\tis\t_\tVERB\t_\t_\t_\t_\t_\t_\n"
              "3\topen\t_\tADJ\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "4\t.\t_\t.\t_\t_\t_\t_\t_\t_\n\n"
              "# sent_id = 1.2\n# text = I can.\n"
              "1\tI\t_\tPRON\t_\t_\t_\t_\t_\t_\n"
              "2\tcan\t_\tVERB\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "3\t.\t_\t.\t_\t_\t_\t_\t_\t_\n\n"
              "# newpar\n# sent_id = 5.1\n# text = Go  now.\n"
              "1\tGo\t_\tVERB\t_\t_\t_\t_\t_\t_\n"
              "2\tnow\t_\tADV\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
              "3\t.\t_\t.\t_\t_\t_\t_\t_\t_\n\n"},
      {.name = "json: offsets from the input's start, in code points and bytes",
       .args = {"--raw", "--format", "json", brown},
       .input = wrapped,
       .out = "{\"line\":1,\"text\":\"Caf\xC3\xA9 is\\u000aopen.\",\"tokens\":[" +
              token("Caf\xC3\xA9", 0, 4, 0, 5, true) + "," + token("is", 5, 7, 6, 8, true) +
              "," + token("open", 8, 12, 9, 13, false) + "," + token(".", 12, 13, 13, 14, true) +
              "],\"words\":[\"Caf\xC3\xA9\",\"is\",\"open\",\".\"],"
              "\"tags\":[\"NOUN\",\"VERB\",\"ADJ\",\".\"]}\n"
              "{\"line\":1,\"text\":\"I\\u000acan.\",\"tokens\":[" +
              token("I", 14, 15, 15, 16, true) + "," + token("can", 16, 19, 17, 20, false) + "," +
              token(".", 19, 20, 20, 21, true) +
              "],\"words\":[\"I\",\"can\",\".\"],\"tags\":[\"PRON\",\"VERB\",\".\"]}\n"
              "{\"line\":5,\"text\":\"Go\\u000d\\u000anow.\",\"tokens\":[" +
              token("Go", 25, 27, 26, 28, true) + "," + token("now", 29, 32, 30, 33, false) +
              "," + token(".", 32, 33, 33, 34, true) +
              "],\"words\":[\"Go\",\"now\",\".\"],\"tags\":[\"VERB\",\"ADV\",\".\"]}\n"},
      {.name = "json, each line a paragraph: the offsets still the input's",
       .args = {"--raw", "--format", "json", "--paragraph", "line", brown},
       .input = "Go.\nI\xC3\xA9 go.\n",
       .out = "{\"line\":1,\"text\":\"Go.\",\"tokens\":[" + token("Go", 0, 2, 0, 2, false) +
              "," + token(".", 2, 3, 2, 3, true) +
              "],\"words\":[\"Go\",\".\"],\"tags\":[\"VERB\",\".\"]}\n"
              "{\"line\":2,\"text\":\"I\xC3\xA9 go.\",\"tokens\":[" +
              token("I\xC3\xA9", 4, 6, 4, 7, true) + "," + token("go", 7, 9, 8, 10, false) +
              "," + token(".", 9, 10, 10, 11, true) +
              "],\"words\":[\"I\xC3\xA9\",\"go\",\".\"],\"tags\":[\".\",\"VERB\",\".\"]}\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

// A text without blank lines is cut at the first line end past 1 MiB, not held whole.
TEST(TagRaw, LongParagraphsAreCut) {
  std::string line = "A ";
  for (int k = 1; k < 999; ++k) line += "a ";
  line += ".\n";  // 2,000 bytes: the 525th line passes 1 MiB
  std::string input;
  for (int k = 0; k < 530; ++k) input += line;
  const auto r = RunTool("tag", {"--raw", "--format", "conllu",
                                 ProjectPath("models/en-brown-universal.bin")}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\n# sent_id = 1.525\n"), std::string::npos);
  EXPECT_EQ(r.out.find("\n# sent_id = 1.526\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n\n# newpar\n# sent_id = 526.1\n"), std::string::npos);
}

// With -v and -n, raw text's JSON gains what the JSON of tokenized lines has, under the
// same names, each sentence at its place among the others.
TEST(TagRaw, JsonWithProbabilities) {
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  const std::string input = "I can.\n\nGo now.\n";
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"-v", "1"}, {"-v", "2"}, {"-n", "2"}, {"-v", "1", "-n", "3"}}) {
    std::vector<std::string> raw = {"--raw", "--format", "json"};
    std::vector<std::string> tokens = {"--format", "json"};
    raw.insert(raw.end(), asked.begin(), asked.end());
    tokens.insert(tokens.end(), asked.begin(), asked.end());
    raw.push_back(brown);
    tokens.push_back(brown);
    const auto fromRaw = RunTool("tag", raw, input);
    const auto fromTokens = RunTool("tag", tokens, "I can .\nGo now .\n");
    const std::string name = asked[0] + " " + asked[1];
    ASSERT_EQ(fromRaw.status, 0) << name;
    ASSERT_EQ(fromTokens.status, 0) << name;
    EXPECT_EQ(fromRaw.err, "") << name;
    // Each raw object is a tokens object after the tokens and offsets.
    std::string expected;
    size_t at = 0;
    const std::string prefixes[] = {
        "{\"line\":1,\"text\":\"I can.\",\"tokens\":[{\"form\":\"I\",\"start\":0,\"end\":1,"
        "\"start_byte\":0,\"end_byte\":1,\"space_after\":true,\"words\":[\"I\"]},"
        "{\"form\":\"can\",\"start\":2,\"end\":5,\"start_byte\":2,\"end_byte\":5,"
        "\"space_after\":false,\"words\":[\"can\"]},{\"form\":\".\",\"start\":5,\"end\":6,"
        "\"start_byte\":5,\"end_byte\":6,\"space_after\":true,\"words\":[\".\"]}],",
        "{\"line\":3,\"text\":\"Go now.\",\"tokens\":[{\"form\":\"Go\",\"start\":8,\"end\":10,"
        "\"start_byte\":8,\"end_byte\":10,\"space_after\":true,\"words\":[\"Go\"]},"
        "{\"form\":\"now\",\"start\":11,\"end\":14,\"start_byte\":11,\"end_byte\":14,"
        "\"space_after\":false,\"words\":[\"now\"]},{\"form\":\".\",\"start\":14,\"end\":15,"
        "\"start_byte\":14,\"end_byte\":15,\"space_after\":true,\"words\":[\".\"]}],"};
    for (const std::string& prefix : prefixes) {
      const size_t end = fromTokens.out.find('\n', at) + 1;
      expected += prefix + fromTokens.out.substr(at + 1, end - at - 1);
      at = end;
    }
    EXPECT_EQ(fromRaw.out, expected) << name;
    raw.insert(raw.begin(), {"-t", "2"});
    EXPECT_EQ(RunTool("tag", raw, input).out, fromRaw.out) << name << ", -t 2";
  }
}

// The progress line counts the sentences and words the tokenizer made, not the lines and
// the chunks between spaces.
TEST(TagRaw, ProgressCountsWhatIsTagged) {
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  const struct {
    std::vector<std::string> args;
    std::string counts;
  } cases[] = {
      {{"--raw", "--progress", brown}, "tag: 3 sentences, 6 tokens in "},
      {{"--raw", "--progress", "--paragraph", "line", brown}, "tag: 3 sentences, 6 tokens in "},
      {{"--raw", "--progress", "-t", "2", brown}, "tag: 3 sentences, 6 tokens in "},
      {{"--progress", brown}, "tag: 2 sentences, 4 tokens in "},
  };
  for (const auto& c : cases) {
    const auto r = RunTool("tag", c.args, "I can't.\nGo. Now\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, c.counts.size()), c.counts) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Prose given without --raw is tagged as it is, with a warning that points to --raw, from
// the tagger and from tag alike; a tokenized corpus gives none.
TEST(TagRaw, ProseWithoutRawIsWarnedOf) {
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  const std::string warning =
      "WARNING: standard input looks like untokenized text (punctuation glued to its words, "
      "as in \"so,\" or \"left.\"): rer_udarod-tool tag --raw tokenizes it\n";
  const std::string prose = "He said so, and left.\nI know it, you see.\n";
  const std::string tagged = "He/PRON said/VERB so,/NOUN and/CONJ left./NOUN\n"
                             "I/PRON know/VERB it,/PRON you/PRON see./VERB\n";
  ExpectRun(RunCommand({kTagger, brown}, prose), tagged, warning, 0, "rer_udarod");
  ExpectRun(RunCommand({kTool, "tag", brown}, prose), tagged, warning, 0, "tag");
  ExpectRun(RunCommand({kTool, "tag", "-t", "2", brown}, prose), tagged, warning, 0, "tag -t 2");
  const auto raw = RunTool("tag", {"--raw", brown}, prose);
  EXPECT_EQ(raw.err, "");
  // The Web Treebank sentences' tokens, one sentence a line, and the same sentences as
  // written ("# text").
  std::string tokens, text;
  const std::string conllu = ReadFile(DataPath("ewt-test-20.conllu"));
  for (size_t at = 0, end = 0; at < conllu.size(); at = end + 1) {
    end = conllu.find('\n', at);
    const std::string line = conllu.substr(at, end - at);
    if (line.starts_with("# text = ")) text += line.substr(9) + "\n";
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab).find_first_of("-.") != std::string::npos) {
      if (line.empty()) tokens += "\n";
      continue;
    }
    tokens += line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1) + " ";
  }
  EXPECT_EQ(RunTool("tag", {brown}, text).err, warning);
  const auto tokenized = RunTool("tag", {brown}, tokens);
  EXPECT_EQ(tokenized.err, "");
  EXPECT_EQ(tokenized.status, 0);
}

// Many threads write what one writes, on the paragraphs of the EWT test sentences.
TEST(TagRaw, ThreadsWriteWhatOneWrites) {
  std::string text;
  const std::string conllu = ReadFile(DataPath("ewt-test-20.conllu"));
  for (size_t at = conllu.find("# text = "); at != std::string::npos;
       at = conllu.find("# text = ", at + 1)) {
    const size_t end = conllu.find('\n', at);
    text += conllu.substr(at + 9, end - at - 9) + (text.size() % 3 == 0 ? "\n" : " ");
  }
  std::string input;
  for (int k = 0; k < 50; ++k) input += text + "\n";
  const std::string model = ProjectPath("models/en-ewt-upos.bin");
  for (const char* format : {"text", "conllu", "json"}) {
    const auto one = RunTool("tag", {"--raw", "--format", format, model}, input);
    ASSERT_EQ(one.status, 0) << format;
    EXPECT_GT(one.out.size(), input.size()) << format;
    const auto many = RunTool("tag", {"--raw", "--format", format, "-t", "4", model}, input);
    EXPECT_EQ(many.out, one.out) << format;
    EXPECT_EQ(many.err, one.err) << format;
    EXPECT_EQ(many.status, 0) << format;
  }
}

}  // namespace
