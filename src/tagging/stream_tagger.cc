#include "tagging/stream_tagger.h"

#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "common/input_sniffer.h"
#include "common/line_reader.h"
#include "common/tokenize.h"
#include "decoding/confidence.h"
#include "lexicon/binary_lexicon.h"

namespace tarsel {

bool StreamTagger::Load(const std::string& modelPath, const std::string& lexiconPath,
                        const TagOptions& options) {
  modelPath_ = modelPath;
  lexiconPath_ = lexiconPath;
  stage_ = Stage::kLoadingModel;
  decoder_ = std::make_unique<Decoder>(modelPath);
  if (!decoder_->model.loaded) return false;
  if (decoder_->model.labelCount() == 0) {
    std::cerr << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return false;
  }
  if (options.confident() && !ConfidentDecoder(*decoder_).UsableCostFactor(modelPath)) {
    return false;
  }
  if (!lexiconPath.empty()) {
    stage_ = Stage::kLoadingLexicon;
    lexicon_ = std::make_unique<BinaryLexicon>(lexiconPath, &decoder_->tagset);
    if (!lexicon_->loaded) return false;
  }
  return true;
}

int StreamTagger::Run(const TagOptions& options, int input, OutputBuffer& output) {
  const Decoder& decoder = *decoder_;
  const Lexicon* lexicon = lexicon_.get();
  SentenceWriter writer(options, decoder.model.labels, output);
  const ConfidentDecoder confident(decoder);
  // Kept across sentences, so that tagging stops allocating once it has seen a long one.
  DecoderState decoding;
  ConfidenceState confidence;
  std::vector<int> labels;
  ScoredTags scored;

  // Flush before waiting for input, so that a peer sending one sentence gets its tags.
  LineReader reader(input, [&output] { output.Flush(); });
  std::vector<std::string_view> tokens;
  std::string_view line;
  InputSniffer sniffer;
  stage_ = Stage::kTagging;
  // A sentence the decoder gives up on has its empty line and its message; the rest is
  // tagged, and the status tells that not all of it was.
  int status = 0;
  while (output.error() == 0 && reader.Next(line)) {
    sniffer.Look(line, ++lineNumber_);
    Tokenize(line, tokens, " ");
    bool tagged = false;
    if (!decoder.backPointersFit(tokens.size(), lineNumber_)) {
      tagged = false;
    } else if (!options.confident()) {
      tagged = decoder.decodeTokens(tokens, lexicon, labels, decoding);
      if (tagged) writer.Write(tokens, labels);
    } else {
      tagged = confident.Tag(tokens, lexicon, options.verbose > 0, options.best, scored, decoding,
                             confidence, lineNumber_);
      if (tagged) writer.Write(tokens, scored);
    }
    if (!tagged) {
      writer.WriteFailed(tokens);
      status = 1;
    }
  }
  if (reader.error() != 0) {
    std::cerr << "ERROR: could not read standard input: " << std::strerror(reader.error())
              << "\n";
    status = 1;
  }
  if (!output.Flush()) {
    std::cerr << "ERROR: could not write standard output: " << std::strerror(output.error())
              << "\n";
    status = 1;
  }
  return status;
}

std::string StreamTagger::OutOfMemoryMessage() const {
  std::string message = "ERROR: out of memory";
  switch (stage_) {
    case Stage::kStarting:
      break;
    case Stage::kLoadingModel:
      message += " while loading crf model \"" + modelPath_ + "\"";
      break;
    case Stage::kLoadingLexicon:
      message += " while loading crf lexicon \"" + lexiconPath_ + "\"";
      break;
    case Stage::kTagging:
      message += " while tagging line " + std::to_string(lineNumber_) + " of standard input";
      break;
  }
  return message;
}

}  // namespace tarsel
