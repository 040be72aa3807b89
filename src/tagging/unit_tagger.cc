#include "tagging/unit_tagger.h"

#include <new>

#include "common/messages.h"
#include "common/tokenize.h"

namespace tarsel {

namespace {

RawWriter::Format RawFormat(TagFormat format) {
  switch (format) {
    case TagFormat::kConllu:
      return RawWriter::Format::kConllu;
    case TagFormat::kJson:
      return RawWriter::Format::kJson;
    default:
      return RawWriter::Format::kText;
  }
}

}  // namespace

UnitTagger::UnitTagger(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
                       OutputBuffer& output, MessageSink& messages, LineWatcher* watcher)
    : decoder_(decoder),
      confident_(decoder),
      lexicon_(lexicon),
      options_(options),
      writer_(options, decoder.TaggingModel().Labels(), output),
      rawWriter_(RawFormat(options.format), options.column, &decoder.TaggingModel().Labels(),
                 output),
      messages_(messages),
      watcher_(watcher) {}

void UnitTagger::Say(std::string_view text) {
  if (!text.empty()) messages_.Say(text);
}

bool UnitTagger::Tag(const InputUnit& unit) {
  Say(unit.notes);
  if (options_.raw) return TagParagraph(unit);
  return options_.ConlluInput() ? TagConlluSentence(unit.text, unit.firstLine)
                                : TagLine(unit.text, unit.firstLine);
}

bool UnitTagger::Decode(size_t lineNumber) {
  Status said = decoder_.BackPointersFit(tokens_.size(), lineNumber);
  if (said.Ok()) {
    said.Add(!options_.Confident()
                 ? decoder_.DecodeTokens(tokens_, lexicon_, labels_, decoding_)
                 : confident_.Tag(tokens_, lexicon_, options_.verbose > 0, options_.best,
                                  scored_, decoding_, confidence_, lineNumber));
  }
  Say(said.Text());
  return said.Ok();
}

bool UnitTagger::TagLine(std::string_view line, size_t lineNumber) {
  Tokenize(line, tokens_, " ");
  const bool tagged = Decode(lineNumber);
  if (!tagged) {
    writer_.WriteFailed(tokens_);
  } else if (options_.Confident()) {
    writer_.Write(tokens_, scored_);
  } else {
    writer_.Write(tokens_, labels_);
  }
  return tagged;
}

bool UnitTagger::TagConlluSentence(std::string_view sentence, size_t lineNumber) {
  ConlluWords(sentence, options_.column, tokens_, words_);
  // Comments and blank lines alone are written as they are.
  if (tokens_.empty()) {
    writer_.WriteConllu(sentence, words_, nullptr, nullptr);
    return true;
  }
  if (!Decode(lineNumber)) {
    writer_.WriteConllu(sentence, words_, nullptr, nullptr);
    return false;
  }
  if (!options_.Confident()) {
    writer_.WriteConllu(sentence, words_, labels_.data(), nullptr);
    return true;
  }
  const size_t count = decoder_.TaggingModel().LabelCount();
  chosen_.resize(tokens_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) {
    chosen_[i] = scored_.marginals[i * count + static_cast<size_t>(scored_.labels[i])];
  }
  writer_.WriteConllu(sentence, words_, scored_.labels.data(), chosen_.data());
  return true;
}

bool UnitTagger::TagParagraph(const InputUnit& unit) {
  const std::string_view line = unit.text;
  const size_t lineNumber = unit.firstLine;
  if (tokenizer_.TokenConvention() != options_.tokenizer) tokenizer_ = Tokenizer(options_.tokenizer);
  tokenizer_.Tokenize(line);
  if (watcher_ != nullptr) {
    watcher_->Tagged(tokenizer_.Sentences().size(), tokenizer_.Words().size());
  }
  const auto& words = tokenizer_.Words();
  // Text without probabilities, CoNLL-U and JSON show the tokenizer's tokens; crfpp and text
  // with probabilities are the tagged sentences' layouts.
  const bool json = options_.format == TagFormat::kJson;
  const bool plain = options_.format != TagFormat::kCrfpp && (json || !options_.Confident());
  const bool scores = json && options_.Confident();
  bool all = true;
  for (size_t k = 0; k < tokenizer_.Sentences().size(); ++k) {
    const Tokenizer::Sentence& span = tokenizer_.Sentences()[k];
    const auto& first = tokenizer_.Tokens()[span.firstToken];
    const auto& last = tokenizer_.Tokens()[span.firstToken + span.tokenCount - 1];
    tokens_.clear();
    for (size_t w = first.firstWord; w < last.firstWord + last.wordCount; ++w) {
      tokens_.push_back(line.substr(words[w].begin, words[w].end - words[w].begin));
    }
    const bool tagged = Decode(lineNumber);
    if (tagged && !plain) {
      if (options_.Confident()) {
        writer_.Write(tokens_, scored_);
      } else {
        writer_.Write(tokens_, labels_);
      }
    }
    if (plain && (tagged || options_.format != TagFormat::kText)) {
      const int* tags = !tagged ? nullptr : scores ? scored_.labels.data() : labels_.data();
      rawWriter_.Write(line, lineNumber, unit.start, tokenizer_, k, tags, tagged && scores);
      if (tagged && scores) {
        writer_.WriteJsonScores(scored_, tokens_.size());
        rawWriter_.CloseJson();
      }
    } else if (!tagged) {
      writer_.WriteFailed(tokens_);
    }
    all = all && tagged;
  }
  return all;
}

}  // namespace tarsel
