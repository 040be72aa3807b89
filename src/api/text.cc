// Raw text through the library: the commands' paragraphs and tokenizer, with every span
// moved from the paragraph's bytes to the caller's text.

#include <algorithm>

#include "api/model_data.h"
#include "rer_udarod/rer_udarod.hpp"

namespace rer_udarod {

namespace {

using tarsel::Tokenizer;

// The convention of `tokenization`; kModel goes by the model's language and labels, and is
// kUd without a model.
Tokenizer::Convention ConventionOf(Tokenization tokenization,
                                   const detail::ModelData* model) {
  switch (tokenization) {
    case Tokenization::kUd:
      return Tokenizer::Convention::kUd;
    case Tokenization::kBrown:
      return Tokenizer::Convention::kBrown;
    case Tokenization::kNeutral:
      return Tokenizer::Convention::kNeutral;
    case Tokenization::kFrench:
      return Tokenizer::Convention::kFrench;
    case Tokenization::kWelsh:
      return Tokenizer::Convention::kWelsh;
    case Tokenization::kModel:
      break;
  }
  if (model == nullptr) return Tokenizer::Convention::kUd;
  return Tokenizer::ForLanguage(model->language, model->decoder->TaggingModel().Labels());
}

// Appends the sentences that `tokenizer` cut from the paragraph at byte `offset` of the
// text, which begins on line `line`.
void AddSentences(const Tokenizer& tokenizer, size_t offset, size_t line,
                  std::vector<TextSentence>& out) {
  const auto& tokens = tokenizer.Tokens();
  const auto& words = tokenizer.Words();
  for (size_t k = 0; k < tokenizer.Sentences().size(); ++k) {
    const Tokenizer::Sentence& span = tokenizer.Sentences()[k];
    TextSentence& sentence = out.emplace_back();
    sentence.line = line;
    sentence.paragraphStart = k == 0;
    const size_t firstWord = tokens[span.firstToken].firstWord;
    for (size_t t = span.firstToken; t < span.firstToken + span.tokenCount; ++t) {
      const Tokenizer::Token& token = tokens[t];
      sentence.tokens.push_back({offset + token.begin, offset + token.end, token.spaceAfter,
                                 token.firstWord - firstWord, token.wordCount});
      for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
        sentence.words.push_back({offset + words[w].begin, offset + words[w].end});
      }
    }
    sentence.begin = sentence.tokens.front().begin;
    sentence.end = sentence.tokens.back().end;
  }
}

std::vector<TextSentence> Cut(std::string_view text, Tokenizer::Convention convention,
                              std::optional<Tokenizer>& tokenizer,
                              std::vector<tarsel::ParagraphSpan>& paragraphs) {
  if (!tokenizer || tokenizer->TokenConvention() != convention) tokenizer.emplace(convention);
  tarsel::SplitParagraphs(text, paragraphs);
  std::vector<TextSentence> out;
  size_t line = 1;
  size_t counted = 0;  // the line feeds before this byte are in `line`
  for (const tarsel::ParagraphSpan& paragraph : paragraphs) {
    line += static_cast<size_t>(
        std::count(text.begin() + static_cast<long>(counted),
                   text.begin() + static_cast<long>(paragraph.begin), '\n'));
    counted = paragraph.begin;
    tokenizer->Tokenize(text.substr(paragraph.begin, paragraph.end - paragraph.begin));
    AddSentences(*tokenizer, paragraph.begin, line, out);
  }
  return out;
}

// Tags `sentence` of `text` as `tag --raw` does, keeping a failure in its `error`.
void TagSentence(std::string_view text, const detail::ModelData& data, bool probabilities,
                 detail::TaggerState& state, TextSentence& sentence) {
  state.words.clear();
  for (const TextWord& word : sentence.words) {
    state.words.push_back(text.substr(word.begin, word.end - word.begin));
  }
  tarsel::Status status = data.decoder->BackPointersFit(state.words.size());
  if (status.Ok()) {
    status.Add(probabilities ? data.confident->Tag(state.words, data.lexicon.get(), true, 0,
                                                   state.scored, state.decoding,
                                                   state.confidence)
                             : data.decoder->DecodeTokens(state.words, data.lexicon.get(),
                                                          state.labels, state.decoding));
  }
  detail::CheckFiles(data);
  if (!status.Ok()) {
    sentence.error = status.Message();
    return;
  }
  sentence.tagged = true;
  const std::vector<int>& labels = probabilities ? state.scored.labels : state.labels;
  const size_t count = data.decoder->TaggingModel().LabelCount();
  for (size_t w = 0; w < sentence.words.size(); ++w) {
    sentence.words[w].label = labels[w];
    if (!probabilities) continue;
    sentence.words[w].probability =
        state.scored.marginals[w * count + static_cast<size_t>(labels[w])];
  }
  if (probabilities) sentence.probability = state.scored.probability;
}

}  // namespace

std::vector<TextSentence> Tokenize(std::string_view text, Tokenization tokenization) {
  std::optional<Tokenizer> tokenizer;
  std::vector<tarsel::ParagraphSpan> paragraphs;
  return Cut(text, ConventionOf(tokenization, nullptr), tokenizer, paragraphs);
}

std::vector<TextSentence> Tagger::Tokenize(std::string_view text, Tokenization tokenization) {
  if (state_ == nullptr) detail::MovedFrom("Tagger");
  return Cut(text, ConventionOf(tokenization, model_.data_.get()), state_->tokenizer,
             state_->paragraphs);
}

std::vector<TextSentence> Tagger::Annotate(std::string_view text, bool probabilities,
                                           Tokenization tokenization) {
  std::vector<TextSentence> sentences = Tokenize(text, tokenization);
  const detail::ModelData& data = *model_.data_;
  if (probabilities) {
    const tarsel::Status usable = data.confident->UsableCostFactor(data.name);
    if (!usable.Ok()) throw Error(usable.Message());
  }
  for (TextSentence& sentence : sentences) {
    TagSentence(text, data, probabilities, *state_, sentence);
  }
  return sentences;
}

}  // namespace rer_udarod
