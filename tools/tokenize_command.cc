// rer_udarod-tool tokenize [--tokenizer ud|brown|neutral|french|welsh]
// [--format text|conllu|json]: raw text in, sentences of tokens out, for taggers other than
// this one.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/output_buffer.h"
#include "options.h"
#include "subcommands.h"
#include "tagging/raw_writer.h"
#include "tokenizer/tokenizer.h"

namespace tarsel::tools {

bool ParseRawFormat(Options& options, RawWriter::Format& format) {
  options.Value({"--format"}, [&](std::string_view value) {
    if (value == "text") {
      format = RawWriter::Format::kText;
    } else if (value == "conllu") {
      format = RawWriter::Format::kConllu;
    } else if (value == "json") {
      format = RawWriter::Format::kJson;
    } else {
      return options.Wants("text, conllu or json");
    }
    return true;
  });
  return true;
}

void DeclareTokenizer(Options& options, std::optional<Tokenizer::Convention>& convention) {
  options.Value({"--tokenizer"}, [&](std::string_view value) {
    convention = Tokenizer::Parse(value);
    return convention ? true : options.Wants("ud, brown, neutral, french or welsh");
  });
}

int TokenizeMain(std::span<char* const> args) {
  constexpr std::string_view kName = "tokenize";
  Options options(true);
  std::optional<Tokenizer::Convention> convention;
  RawWriter::Format format = RawWriter::Format::kText;
  DeclareTokenizer(options, convention);
  ParseRawFormat(options, format);
  std::vector<std::string> paths;
  if (!options.Parse(args, paths)) return SubcommandUsage(kName, options.HelpAsked());
  if (!paths.empty()) {
    options.Fail("tokenize reads standard input and takes no file");
    return SubcommandUsage(kName, false);
  }

  Tokenizer tokenizer(convention.value_or(Tokenizer::Convention::kUd));
  OutputBuffer output(1);
  RawWriter writer(format, ConlluColumn::kUpos, nullptr, output);
  LineReader reader(0, [&output] { output.Flush(); });
  std::string_view line;
  size_t lineNumber = 0;
  while (output.Error() == 0 && reader.Next(line)) {
    ++lineNumber;
    tokenizer.Tokenize(line);
    for (size_t k = 0; k < tokenizer.Sentences().size(); ++k) {
      writer.Write(line, lineNumber, TextOffset{}, tokenizer, k, nullptr);
    }
  }
  int status = 0;
  if (reader.Error() != 0) {
    std::cerr << "ERROR: could not read standard input: " << std::strerror(reader.Error())
              << "\n";
    status = 1;
  }
  if (!output.Flush()) {
    std::cerr << "ERROR: could not write standard output: " << std::strerror(output.Error())
              << "\n";
    status = 1;
  }
  return status;
}

}  // namespace tarsel::tools
