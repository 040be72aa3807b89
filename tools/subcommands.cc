#include "subcommands.h"

#include <iostream>

namespace tarsel::tools {

namespace {

const Subcommand kSubcommands[] = {
    {"compile-model", "[--fill F] IN OUT",
     "Writes the binary form of the CRF++ text model IN to OUT.", CompileModelMain},
    {"compile-lexicon", "LEXICON MODEL OUT",
     "Writes the binary form of the text lexicon LEXICON, for MODEL, to OUT.",
     CompileLexiconMain},
    {"eval", "[--known LEXICON | --train CORPUS] [--format word-tag|conllu] [--json] GOLD TAGGED", "Compares the tagger's output TAGGED with GOLD: accuracy, per-tag figures, confusions.", EvalMain},
    {"lexicon", "[--min-count N] [--format word-tag|conllu] CORPUS OUT", "Writes a text lexicon of the words of the tagged CORPUS with their tags, most frequent first.", LexiconMain},
    {"features", "[--gold]", "Writes the 12 feature columns of each token on standard input, as CRF++ data.", FeaturesMain},
    {"info", "MODEL", "Prints what the model file MODEL holds, without tagging.", InfoMain},
    {"train", "[-f N] [-c C] [-a CRF-L2|CRF-L1] [-e E] [-m N] [-p N] [--dev FILE] [--format word-tag|conllu] [--tag-column upos|xpos] TEMPLATE CORPUS MODEL", "Trains a linear-chain CRF on the tagged CORPUS with the CRF++ TEMPLATE; writes the text model MODEL.", TrainMain},
};

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int SubcommandUsage(std::string_view name, bool help) {
  for (const Subcommand& command : Subcommands()) {
    if (command.name != name) continue;
    std::ostream& out = help ? std::cout : std::cerr;
    out << "usage: rer_udarod-tool " << command.name << " " << command.usage << "\n";
    if (help) out << command.summary << "\n";
    return help ? 0 : 2;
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
