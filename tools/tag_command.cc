// rer_udarod-tool tag [options] MODEL [LEXICON]: the tagger, with the options the tagger's own
// command line has no room for.

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/output_buffer.h"
#include "options.h"
#include "progress.h"
#include "subcommands.h"
#include "tagging/stream_tagger.h"

namespace tarsel::tools {

namespace {

// More sequences than this are refused: each costs memory and time at every token.
constexpr size_t kMaxBest = 100000;

// The tokenizer a model was trained for, by its labels: Brown's universal tags, the only
// ones with "PRT" or "CONJ", get the Brown convention; the Web Treebank's ("PROPN", or the
// Penn tags with their "." too) and any other the UD one.
Tokenizer::Convention ConventionFor(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    if (label == "PRT" || label == "CONJ") return Tokenizer::Convention::kBrown;
  }
  return Tokenizer::Convention::kUd;
}

// --paragraph blank|line: raw text's paragraphs run to a blank line, or are lines.
void DeclareParagraph(Options& options, TagOptions& tag, bool& given) {
  options.Value({"--paragraph"}, [&options, &tag, &given](std::string_view value) {
    given = true;
    tag.lineParagraphs = value == "line";
    return value == "line" || value == "blank" || options.Wants("blank or line");
  });
}

bool ParseTagOptions(std::span<char* const> args, TagOptions& tag, size_t& threads,
                     std::vector<std::string>& paths, ProgressFlags& progress,
                     std::optional<Tokenizer::Convention>& convention, bool& help) {
  Options options(true);
  progress.Declare(options);
  options.Flag({"--raw"}, tag.raw);
  DeclareTokenizer(options, convention);
  bool paragraph = false;
  DeclareParagraph(options, tag, paragraph);
  options.Value({"-v", "--verbose"}, [&](std::string_view value) {
    if (!ParseNumber(value, tag.verbose) || tag.verbose < 0 || tag.verbose > 2) {
      return options.Wants("0, 1 or 2");
    }
    return true;
  });
  options.Value({"-n", "--nbest"}, [&](std::string_view value) {
    if (!ParseNumber(value, tag.best) || tag.best < 1 || tag.best > kMaxBest) {
      return options.Wants("a number of sequences from 1 to " + std::to_string(kMaxBest));
    }
    return true;
  });
  options.Value({"-t", "--threads"}, [&](std::string_view value) {
    if (!ParseNumber(value, threads) || threads < 1 || threads > StreamTagger::kMaxThreads) {
      return options.Wants("a number of threads from 1 to " +
                           std::to_string(StreamTagger::kMaxThreads));
    }
    return true;
  });
  options.Value({"--format"}, [&](std::string_view value) {
    if (value == "text") {
      tag.format = TagFormat::kText;
    } else if (value == "crfpp") {
      tag.format = TagFormat::kCrfpp;
    } else if (value == "json") {
      tag.format = TagFormat::kJson;
    } else if (value == "conllu") {
      tag.format = TagFormat::kConllu;
    } else {
      return options.Wants("text, crfpp, json or conllu");
    }
    return true;
  });
  bool column = false;
  options.Value({"--column"}, [&](std::string_view value) {
    column = true;
    if (value == "upos") {
      tag.column = ConlluColumn::kUpos;
    } else if (value == "xpos") {
      tag.column = ConlluColumn::kXpos;
    } else {
      return options.Wants("upos or xpos");
    }
    return true;
  });
  if (!options.Parse(args, paths)) {
    help = options.HelpAsked();
    return false;
  }
  if (convention && !tag.raw) return options.Fail("--tokenizer goes with --raw");
  if (paragraph && !tag.raw) return options.Fail("--paragraph goes with --raw");
  if (tag.raw && tag.Confident() && tag.format == TagFormat::kConllu) {
    return options.Fail("-v and -n go with --raw in the text, crfpp and json formats only");
  }
  if (tag.format == TagFormat::kConllu) {
    // A CoNLL-U line has room for one tag and a probability in MISC.
    if (tag.best > 0) return options.Fail("-n cannot be written in CoNLL-U");
    if (tag.verbose > 1) return options.Fail("-v 2 cannot be written in CoNLL-U: use -v 1");
  } else if (column) {
    return options.Fail("--column goes with --format conllu");
  }
  if (paths.empty() || paths.size() > 2) return false;
  for (const std::string& path : paths) {
    if (path == "-") {
      return options.Fail("tag reads its sentences from standard input: give MODEL and LEXICON "
                          "as files");
    }
  }
  return true;
}

}  // namespace

int TagMain(std::span<char* const> args) {
  constexpr std::string_view kName = "tag";
  TagOptions options;
  size_t threads = 1;
  std::vector<std::string> paths;
  ProgressFlags wantsProgress;
  std::optional<Tokenizer::Convention> convention;
  bool help = false;
  if (!ParseTagOptions(args, options, threads, paths, wantsProgress, convention, help)) {
    return SubcommandUsage(kName, help);
  }

  OutputBuffer output(1);
  StreamTagger tagger;
  Progress progress(Progress::Choose(wantsProgress.Wanted(), true), "tag", BytesLeft(0),
                    options.ConlluInput());
  try {
    if (!tagger.Load(paths[0], paths.size() > 1 ? paths[1] : std::string(), options)) return 1;
    options.tokenizer = convention.value_or(ConventionFor(tagger.Labels()));
    const int status = tagger.Run(options, 0, output, threads, &progress);
    progress.Finish();
    return status;
  } catch (const std::bad_alloc&) {
    // As the tagger: what was tagged before is written; the line being tagged is lost.
    progress.Break();
    output.Flush();
    std::cerr << tagger.OutOfMemoryMessage() << "\n";
    return 1;
  }
}

}  // namespace tarsel::tools
