// rer_udarod-tool tag [options] MODEL [LEXICON], or -m MODEL [-l LEXICON] [FILE...]: the
// tagger, with the options the tagger's own command line has no room for.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/model_names.h"
#include "common/output_buffer.h"
#include "options.h"
#include "progress.h"
#include "subcommands.h"
#include "tag_files.h"
#include "tagging/stream_tagger.h"

namespace tarsel::tools {

namespace {

// More sequences than this are refused: each costs memory and time at every token.
constexpr size_t kMaxBest = 100000;

// The files tag reads and writes: MODEL [LEXICON] with standard input, or -m MODEL [-l
// LEXICON] with the input files as its arguments; -o the output in place of standard output.
struct TagFiles {
  std::string model, lexicon, output;
  std::vector<std::string> inputs;
};

void DeclareFiles(Options& options, TagFiles& files) {
  options.Value({"-m", "--model"}, [&](std::string_view value) {
    files.model = value;
    return !value.empty() || options.Wants("a model file");
  });
  options.Value({"-l", "--lexicon"}, [&](std::string_view value) {
    files.lexicon = value;
    return !value.empty() || options.Wants("a lexicon file");
  });
  options.Value({"-o", "--output"}, [&](std::string_view value) {
    files.output = value;
    return !value.empty() || options.Wants("a file to write");
  });
}

// The paths as TagFiles; false for a usage error (after its message when it has one).
bool SortPaths(const Options& options, std::vector<std::string>& paths, TagFiles& files) {
  if (!files.model.empty()) {
    files.inputs = std::move(paths);
    return true;
  }
  if (paths.empty() || paths.size() > (files.lexicon.empty() ? 2 : 1)) return false;
  for (const std::string& path : paths) {
    if (path == "-") {
      return options.Fail("tag reads its sentences from standard input: give MODEL and LEXICON "
                          "as files");
    }
  }
  files.model = paths[0];
  if (paths.size() > 1) files.lexicon = paths[1];
  return true;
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
                     TagFiles& files, ProgressFlags& progress,
                     std::optional<Tokenizer::Convention>& convention, bool& help) {
  Options options(true);
  std::vector<std::string> paths;
  DeclareFiles(options, files);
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
    // "text", the old name, kept beside the one the other subcommands use.
    if (value == "word-tag" || value == "text") {
      tag.format = TagFormat::kText;
    } else if (value == "crfpp") {
      tag.format = TagFormat::kCrfpp;
    } else if (value == "json") {
      tag.format = TagFormat::kJson;
    } else if (value == "conllu") {
      tag.format = TagFormat::kConllu;
    } else {
      return options.Wants("word-tag, crfpp, json or conllu");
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
  return SortPaths(options, paths, files);
}

// Opens the output after the model loaded, so that a failed load leaves the file as it was.
int OpenTagOutput(const TagFiles& files, const InputFiles& inputs) {
  if (files.output.empty() || files.output == "-") return STDOUT_FILENO;
  Status status;
  const int fd = OpenOutput(files.output, inputs, {files.model, files.lexicon}, status);
  std::cerr << status.Text();
  return fd;
}

}  // namespace

int TagMain(std::span<char* const> args) {
  constexpr std::string_view kName = "tag";
  TagOptions options;
  size_t threads = 1;
  TagFiles files;
  ProgressFlags wantsProgress;
  std::optional<Tokenizer::Convention> convention;
  bool help = false;
  if (!ParseTagOptions(args, options, threads, files, wantsProgress, convention, help)) {
    return SubcommandUsage(kName, help);
  }
  InputFiles inputs;
  if (const Status opened = inputs.Open(files.inputs); !opened.Ok()) {
    std::cerr << opened.Text();
    return 1;
  }

  StreamTagger tagger;
  const bool toStandardOutput = files.output.empty() || files.output == "-";
  Progress progress(Progress::Choose(wantsProgress.Wanted(), toStandardOutput), "tag",
                    inputs.Size(), options.ConlluInput());
  std::optional<OutputBuffer> output;
  try {
    if (!tagger.Load(files.model, files.lexicon, options)) return 1;
    const int out = OpenTagOutput(files, inputs);
    if (out < 0) return 1;
    output.emplace(out);
    options.tokenizer = convention.value_or(
        Tokenizer::ForLanguage(ModelLanguage(files.model), tagger.Labels()));
    const int input = inputs.Start();
    int status = input < 0 ? 1 : tagger.Run(options, input, *output, threads, &progress);
    const Status read = inputs.Finish();
    progress.Finish();
    std::cerr << read.Text();
    if (!read.Ok()) status = 1;
    if (out != STDOUT_FILENO && close(out) != 0) {
      std::cerr << "ERROR: could not write \"" << files.output << "\": " << std::strerror(errno)
                << "\n";
      status = 1;
    }
    return status;
  } catch (const std::bad_alloc&) {
    // As the tagger: what was tagged before is written; the line being tagged is lost.
    progress.Break();
    if (output) output->Flush();
    std::cerr << tagger.OutOfMemoryMessage() << "\n";
    return 1;
  }
}

}  // namespace tarsel::tools
