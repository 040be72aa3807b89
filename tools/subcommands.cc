#include "subcommands.h"
#include "tool_paths.h"

#include <iostream>

namespace tarsel::tools {

namespace {

const Subcommand kSubcommands[] = {
    {"tag",
     "[-v 0|1|2] [-n N] [--format word-tag|crfpp|json|conllu] [--column upos|xpos] [-t N] "
     "[--progress|--no-progress] [--raw [--tokenizer ud|brown|neutral|french|welsh] "
     "[--paragraph blank|line]] "
     "[-o OUT] {MODEL [LEXICON] | -m MODEL [-l LEXICON] [FILE...]}",
     "Tags standard input (or the FILEs) as rer_udarod does, with probabilities and the N best "
     "sequences.",
     "  -v, --verbose L  1: each tag's marginal probability and the sequence's probability;\n"
     "                   2: also every label's marginal (default: 0, tags only)\n"
     "  -n, --nbest N    the N most probable sequences, best first (default: the best only)\n"
     "  --format F       word-tag (or text), crfpp, json or conllu (default: word-tag)\n"
     "  --column C       conllu: upos or xpos, the column filled (default: upos)\n"
     "  -t, --threads N  tags with N threads over one loaded model, the output and messages\n"
     "                   those of one thread, in input order (default: 1)\n"
     "  --progress       a progress line on standard error: sentences, tokens, rate, and for a\n"
     "                   file the share done and time left; --no-progress: none (default: on\n"
     "                   when standard error is a terminal that standard output is not)\n"
     "  --raw            raw text in: each paragraph cut into sentences and words as\n"
     "                   tokenize does, each sentence tagged and written as tokenize writes\n"
     "                   it, the tags after the words in text (w/t), in the --column of\n"
     "                   conllu, as \"tags\" in json; a line of white space alone gives\n"
     "                   nothing (default: off, one tokenized sentence a line)\n"
     "  -m, --model M    the model; the arguments are then the FILEs to tag, read in order as\n"
     "                   one stream, all opened before tagging (\"-\": standard input)\n"
     "                   (default: MODEL, and standard input)\n"
     "  -l, --lexicon L  the lexicon (default: LEXICON, or none)\n"
     "  -o, --output OUT writes OUT, refused when it is an input, the model or the lexicon\n"
     "                   (default: \"-\", standard output)\n"
     "  --tokenizer T    with --raw, ud, brown, neutral, french or welsh, as tokenize's\n"
     "                   (default: by the language its catalogue gives a model named or in a\n"
     "                   models folder, french for French, welsh for Welsh, neutral for\n"
     "                   others but English; else by its labels: brown for Brown's\n"
     "                   universal tags, those with PRT or CONJ, else ud)\n"
     "  --paragraph P    with --raw, blank: a paragraph's lines run to a blank line (or 1 MiB),\n"
     "                   a line end inside being a space; line: each line is a paragraph\n"
     "                   (default: blank)\n"
     "\n"
     "word-tag, one line per input line as rer_udarod writes it: w/t w/t ...; with -v or -n each\n"
     "line begins with the sequence's probability and a tab: P<TAB>w/t ..., with -v each token\n"
     "is w/t/p (p the tag's marginal) and with -v 2 is followed by |L/p for every label L of\n"
     "the model, in the model's order; with -n the N lines of an input line (fewer when fewer\n"
     "sequences exist) are followed by an empty line.\n"
     "crfpp, as CRF++'s crf_test prints with -v and -n: \"# P\" (\"# K P\" before the Kth\n"
     "sequence, from 0, with -n), then a line per token, the word, a tab and its tag (tag/p with\n"
     "-v, then a tab and L/p for every label with -v 2), and an empty line.\n"
     "json, one object per input line: \"words\", \"tags\", and when asked for \"probability\",\n"
     "\"marginals\" (each tag's), \"label_marginals\" (-v 2: an object of every label's per\n"
     "token) and \"sequences\" (-n: each with its \"tags\", \"probability\" and \"marginals\");\n"
     "\"tags\": null for a sentence that could not be tagged.\n"
     "conllu reads CoNLL-U and writes it back byte for byte, the column filled for each word\n"
     "line (not ranges nor empty nodes), its FORM the token; \"_\" for a sentence that could\n"
     "not be tagged; with -v 1 each word's MISC gets UposProb=p (XposProb=p), p the tag's\n"
     "marginal, in place of \"_\" or an old one. A malformed line stops the tagging there.\n"
     "Probabilities have six decimals, in JSON the digits that read back to the same number.\n",
     TagMain},
    {"compile-model", "[--fill F] [--prune W] IN OUT",
     "Writes the binary form of the CRF++ text model IN to OUT.",
     "  --fill F         the share of the feature table's slots that entries take, above 0 and\n"
     "                   at most 0.9 (default: 0.35)\n"
     "  --prune W        leaves out the feature weights smaller than W in magnitude, as\n"
     "                   train --prune sets them to 0 (the transitions stay) (default: 0,\n"
     "                   none)\n",
     CompileModelMain},
    {"compile-lexicon", "LEXICON MODEL OUT",
     "Writes the binary form of the text lexicon LEXICON, for MODEL, to OUT.", "",
     CompileLexiconMain},
    {"eval",
     "[--aligned] [--known LEXICON | --train CORPUS] [--format word-tag|conllu] "
     "[--tagged-format word-tag|conllu] [--column upos|xpos] [--json] [--plot FILE.svg] GOLD "
     "TAGGED",
     "Compares the tagger's output TAGGED with GOLD: accuracy, per-tag figures, confusions.",
     "  --aligned        GOLD and TAGGED are CoNLL-U of the same text, each cut into tokens,\n"
     "                   words and sentences its own way (TAGGED tagged from raw text): the\n"
     "                   F1 of tokens, sentences, words and tags over words aligned on their\n"
     "                   characters, as the CoNLL 2018 shared task scores; with --column and\n"
     "                   --json only (default: GOLD and TAGGED hold the same tokens)\n"
     "  --known LEXICON  also the accuracy on the words the LEXICON (text or binary) does not\n"
     "                   hold and on those it does (default: neither figure)\n"
     "  --train CORPUS   the same figures for the words of the tagged CORPUS (default: none)\n"
     "  --format F       the form of GOLD (default: conllu for a .conllu file, else word-tag)\n"
     "  --tagged-format F\n"
     "                   the form of TAGGED; conllu with a CoNLL-U GOLD only, lined up\n"
     "                   sentence by sentence (default: conllu for a .conllu file, else\n"
     "                   word-tag)\n"
     "  --column C       upos or xpos, the tag of CoNLL-U files (default: upos)\n"
     "  --json           the figures as one JSON object (default: tables)\n"
     "  --plot FILE.svg  also draws the confusion matrix as an SVG heat map (default: none)\n",
     EvalMain},
    {"lexicon",
     "[--min-count N] [--min-word-count N] [--min-share F] [--format word-tag|conllu] "
     "[--column upos|xpos] CORPUS OUT | --dump LEXICON.bin MODEL OUT",
     "Writes a text lexicon of the words of the tagged CORPUS with their tags, most frequent "
     "first.",
     "  --min-count N    keeps a word's tags seen at least N times (default: 1, every tag)\n"
     "  --min-word-count N\n"
     "                   keeps the words seen at least N times (default: 1, every word)\n"
     "  --min-share F    keeps a word's tags that at least F of its tokens have, from 0 to 1\n"
     "                   (default: 0, every tag)\n"
     "  --format F       the form of CORPUS (default: conllu for a .conllu file, else word-tag)\n"
     "  --column C       upos or xpos, the tag of a CoNLL-U word (default: upos)\n"
     "  --dump           writes the binary LEXICON.bin, compiled for MODEL, as a text lexicon\n"
     "                   instead, its words bytewise (default: off; the options above do\n"
     "                   nothing then)\n",
     LexiconMain},
    {"features", "[--gold]",
     "Writes the 12 feature columns of each token on standard input, as CRF++ data.",
     "  --gold           reads word/tag lines and adds the tag as a 13th column (default: off,\n"
     "                   plain sentences)\n",
     FeaturesMain},
    {"tokenize", "[--tokenizer ud|brown|neutral|french|welsh] [--format text|conllu|json]",
     "Cuts raw text on standard input into sentences and tokens, as the models expect them.",
     "  --tokenizer T    ud: as the UD English Web Treebank (clitics such as n't and 's split\n"
     "                   off as words of their token, hyphens split but after prefixes such\n"
     "                   as e- and non-); brown: as the Brown corpus (contractions,\n"
     "                   possessives and hyphenated words whole); neutral: as UD treebanks\n"
     "                   of other languages (punctuation of every script split, no clitic\n"
     "                   split, hyphenated words and words with an inner apostrophe, as\n"
     "                   Ankara'ya, whole); french: neutral, and l'homme as l' homme and\n"
     "                   est-ce as est -ce; welsh: neutral, and i'r as i 'r and sy'n as\n"
     "                   sy 'n (default: ud)\n"
     "  --format F       text, conllu or json (default: text)\n"
     "\n"
     "Each input line holds one or more paragraphs of any bytes; a line of white space alone\n"
     "gives nothing. URLs, e-mail addresses, numbers, emoticons and abbreviations stay whole.\n"
     "A sentence ends after . ! ? and the like of any script (with the closing quotes and\n"
     "brackets after them) before a word that can start one.\n"
     "text, one sentence a line, its words separated by one space (the token don't as do n't).\n"
     "conllu, \"# newpar\" before each input line's first sentence, \"# sent_id = L.K\" (line L,\n"
     "sentence K), \"# text = ...\", a line N-M for a token of several words, SpaceAfter=No in\n"
     "MISC, the other columns \"_\".\n"
     "json, one object per sentence: \"line\", \"text\", \"tokens\" (each with its \"form\",\n"
     "\"start\" and \"end\" in code points and \"start_byte\" and \"end_byte\" in bytes into its\n"
     "input line, \"space_after\" and \"words\") and \"words\". A byte that is not UTF-8 is a\n"
     "code point of its own, kept in its token.\n",
     TokenizeMain},
    {"info", "FILE",
     "Prints what the model file or binary lexicon FILE holds, without tagging: a model's "
     "tags, and for a binary file its table's longest run of full slots and its trailer.",
     "", InfoMain},
    {"models", "[--long|NAME]",
     "Lists the models that load by name (NAME, or an alias, in place of a model's path), or "
     "prints the file that NAME loads.",
     "  NAME             a model's name or alias: prints the file it loads (default: lists\n"
     "                   the models: name, aliases, language, tag set, accuracy, size,\n"
     "                   license and file)\n"
     "  --long           lists every field of each model, one block of \"field: value\"\n"
     "                   lines a model: also its script, treebank, train words, dev and test\n"
     "                   accuracy, accuracy on the test words not in train, words per\n"
     "                   second and attribution, \"-\" where the catalogue does not say\n"
     "\n"
     "A model argument that names an existing file, or has a '/' in it, is that file. A name\n"
     "is looked up, as the catalogue.tsv of each folder lists its models (NAME.bin there), in\n"
     "order: the folders of $RER_UDAROD_MODELS (separated by ':'), ../share/rer_udarod/models\n"
     "beside the command, the install prefix's share/rer_udarod/models, then the source\n"
     "tree's models/; the first folder that holds the model's file gives it.\n",
     ModelsMain},
    {"train",
     "[-f N] [-c C] [-a CRF-L2|CRF-L1] [-e E] [-m N] [--prune W] [-p N] [--dev FILE] "
     "[--init MODEL.txt] [--format word-tag|conllu] [--column upos|xpos] "
     "[--plot FILE.svg] [--progress|--no-progress] TEMPLATE CORPUS MODEL",
     "Trains a linear-chain CRF on the tagged CORPUS with the CRF++ TEMPLATE; writes the text "
     "model MODEL.",
     "  -f, --freq N            keeps features seen at least N times (default: 1)\n"
     "  -c, --cost C            the cost C: a smaller C regularizes more (default: 1)\n"
     "  -a, --algorithm A       CRF-L2 or CRF-L1 (default: CRF-L2)\n"
     "  -e, --eta E             stops when the objective changes by less than E, relatively, for\n"
     "                          3 iterations (default: 0.0001)\n"
     "  -m, --max-iterations N  stops after N iterations (default: 10000)\n"
     "  --prune W               then sets the feature weights smaller than W in magnitude to 0\n"
     "                          (the transitions stay), which the binary compiler drops\n"
     "                          (default: 0, none)\n"
     "  -p, --threads N         threads (default: one per core this process may run on;\n"
     "                          CRF++ uses 1)\n"
     "  --dev FILE              reports the accuracy on the tagged FILE at each iteration\n"
     "                          (default: none)\n"
     "  --init MODEL.txt        starts from the weights of this CRF++ text model, trained with\n"
     "                          the same templates; labels and features merged (default: none)\n"
     "  --format F              the form of CORPUS and FILE (default: conllu for a .conllu\n"
     "                          file, else word-tag)\n"
     "  --column C              upos or xpos, the tag of a CoNLL-U token (--tag-column too)\n"
     "                          (default: upos)\n"
     "  --plot FILE.svg         draws the learning curve as SVG, rewritten as training goes\n"
     "                          (default: none)\n"
     "  --progress              a progress line while the corpora are read; --no-progress:\n"
     "                          none (default: on when standard error is a terminal)\n",
     TrainMain},
};

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

std::string UsageText(std::string_view name, bool help) {
  std::string text;
  for (const Subcommand& command : Subcommands()) {
    if (command.name != name) continue;
    text.append("usage: rer_udarod-tool ").append(command.name).append(" ");
    text.append(command.usage).append("\n");
    if (help) text.append(command.summary).append("\n");
    if (help && !command.options.empty()) text.append("\noptions:\n").append(command.options);
  }
  return text;
}

int SubcommandUsage(std::string_view name, bool help) {
  (help ? std::cout : std::cerr) << UsageText(name, help);
  if (!help) return 2;
  return FinishStandardOutput() ? 0 : 1;
}

int RefuseArguments(std::string_view name, const ArgumentsRead& read) {
  std::cerr << read.said.Text();
  return SubcommandUsage(name, read.help);
}

bool WantsHelp(std::span<char* const> args) { return Options().AsksHelp(args); }

}  // namespace tarsel::tools
