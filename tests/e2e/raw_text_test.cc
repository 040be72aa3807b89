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
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTool;

std::string ProjectPath(const std::string& path) { return DataPath("../../" + path); }

const std::string kTokenizeUsage =
    "usage: rer_udarod-tool tokenize [--tokenizer ud|brown] [--format text|conllu|json]\n";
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
       .err = "ERROR: --tokenizer wants ud or brown, not \"xx\"\n" + kTokenizeUsage,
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

TEST(TagRaw, TokenizesThenTagsWithTheModelsConvention) {
  const std::string upos = ProjectPath("models/en-ewt-upos.bin");
  const std::string uposLexicon = ProjectPath("models/en-ewt-upos.lex.bin");
  const std::string xpos = ProjectPath("models/en-ewt-xpos.bin");
  const std::string brown = ProjectPath("models/en-brown-universal.bin");
  const std::string prose = "He said so,\" and left. I was optimistic.\n   \nI can't.\n";
  const std::string usage =
      "usage: rer_udarod-tool tag [-v 0|1|2] [-n N] [--format word-tag|crfpp|json|conllu] "
      "[--column upos|xpos] [-t N] [--progress|--no-progress] [--raw [--tokenizer ud|brown]] "
      "[-o OUT] {MODEL [LEXICON] | -m MODEL [-l LEXICON] [FILE...]}\n";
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
      {.name = "-v in json",
       .args = {"--raw", "-v", "1", "--format", "json", upos},
       .err = "ERROR: -v and -n go with --raw in the text and crfpp formats only\n" + usage,
       .status = 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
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
