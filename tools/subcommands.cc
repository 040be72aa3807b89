#include "subcommands.h"
#include "tool_paths.h"

#include <iostream>

namespace tarsel::tools {

namespace {

const Subcommand kSubcommands[] = {
    {"compile-model", "[--fill F] IN OUT",
     "Writes the binary form of the CRF++ text model IN to OUT.",
     "  --fill F         the share of the feature table's slots that entries take, above 0 and\n"
     "                   at most 0.9 (default: 0.35)\n",
     CompileModelMain},
    {"compile-lexicon", "LEXICON MODEL OUT",
     "Writes the binary form of the text lexicon LEXICON, for MODEL, to OUT.", "",
     CompileLexiconMain},
    {"eval", "[--known LEXICON | --train CORPUS] [--format word-tag|conllu] [--json] GOLD TAGGED",
     "Compares the tagger's output TAGGED with GOLD: accuracy, per-tag figures, confusions.",
     "  --known LEXICON  also the accuracy on the words the text LEXICON does not hold and on\n"
     "                   those it does (default: neither figure)\n"
     "  --train CORPUS   the same figures for the words of the tagged CORPUS (default: none)\n"
     "  --format F       the form of GOLD (default: conllu for a .conllu file, else word-tag)\n"
     "  --json           the figures as one JSON object (default: tables)\n",
     EvalMain},
    {"lexicon", "[--min-count N] [--format word-tag|conllu] CORPUS OUT",
     "Writes a text lexicon of the words of the tagged CORPUS with their tags, most frequent "
     "first.",
     "  --min-count N    keeps a word's tags seen at least N times (default: 1, every tag)\n"
     "  --format F       the form of CORPUS (default: conllu for a .conllu file, else word-tag)\n",
     LexiconMain},
    {"features", "[--gold]",
     "Writes the 12 feature columns of each token on standard input, as CRF++ data.",
     "  --gold           reads word/tag lines and adds the tag as a 13th column (default: off,\n"
     "                   plain sentences)\n",
     FeaturesMain},
    {"info", "MODEL", "Prints what the model file MODEL holds, without tagging.", "", InfoMain},
    {"train",
     "[-f N] [-c C] [-a CRF-L2|CRF-L1] [-e E] [-m N] [-p N] [--dev FILE] [--init MODEL.txt] "
     "[--format word-tag|conllu] [--tag-column upos|xpos] TEMPLATE CORPUS MODEL",
     "Trains a linear-chain CRF on the tagged CORPUS with the CRF++ TEMPLATE; writes the text "
     "model MODEL.",
     "  -f, --freq N            keeps features seen at least N times (default: 1)\n"
     "  -c, --cost C            the cost C: a smaller C regularizes more (default: 1)\n"
     "  -a, --algorithm A       CRF-L2 or CRF-L1 (default: CRF-L2)\n"
     "  -e, --eta E             stops when the objective changes by less than E, relatively, for\n"
     "                          3 iterations (default: 0.0001)\n"
     "  -m, --max-iterations N  stops after N iterations (default: 10000)\n"
     "  -p, --threads N         threads (default: all cores; CRF++ uses 1)\n"
     "  --dev FILE              reports the accuracy on the tagged FILE at each iteration\n"
     "                          (default: none)\n"
     "  --init MODEL.txt        starts from the weights of this CRF++ text model, trained with\n"
     "                          the same templates; labels and features merged (default: none)\n"
     "  --format F              the form of CORPUS and FILE (default: conllu for a .conllu\n"
     "                          file, else word-tag)\n"
     "  --tag-column C          upos or xpos, the tag of a CoNLL-U token (default: upos)\n",
     TrainMain},
};

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int SubcommandUsage(std::string_view name, bool help) {
  for (const Subcommand& command : Subcommands()) {
    if (command.name != name) continue;
    std::ostream& out = help ? std::cout : std::cerr;
    out << "usage: rer_udarod-tool " << command.name << " " << command.usage << "\n";
    if (help) out << command.summary << "\n";
    if (help && !command.options.empty()) out << "\noptions:\n" << command.options;
    if (!help) return 2;
    return FinishStandardOutput() ? 0 : 1;
  }
  return 2;
}

bool WantsHelp(std::span<char* const> args) {
  for (const char* arg : args) {
    std::string_view a = arg;
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

}  // namespace tarsel::tools
