// The C interface over the C++ one: every exception stops here and becomes the error text.

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rer_udarod/rer_udarod.h"
#include "rer_udarod/rer_udarod.hpp"

struct rer_udarod_model {
  rer_udarod::Model model;
};

struct rer_udarod_tagger {
  rer_udarod::Tagger tagger;
  std::vector<std::string_view> tokens;
};

namespace {

void SetError(char* error, size_t size, const char* text) {
  if (error == nullptr || size == 0) return;
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(error, text, length);
  error[length] = '\0';
}

// Runs `call`, turning what it throws into -1 (or a null pointer) and the error text.
template <class Result, class Call>
Result Guard(char* error, size_t size, Result failed, Call&& call) {
  try {
    return call();
  } catch (const rer_udarod::Error& e) {
    SetError(error, size, e.what());
  } catch (const std::bad_alloc&) {
    SetError(error, size, "ERROR: out of memory");
  } catch (const std::exception& e) {
    SetError(error, size, e.what());
  }
  return failed;
}

// A pointer argument that must not be null; `needed` false where null is allowed (an array
// of no elements).
void Require(const void* pointer, const char* call, const char* argument, bool needed = true) {
  if (pointer == nullptr && needed) {
    throw rer_udarod::Error(std::string("ERROR: ") + call + ": " + argument + " is NULL");
  }
}

const std::vector<std::string_view>& Tokens(rer_udarod_tagger* tagger, const char* const* tokens,
                                            size_t count, const char* call) {
  Require(tagger, call, "tagger");
  Require(tokens, call, "tokens", count > 0);
  tagger->tokens.clear();
  for (size_t i = 0; i < count; ++i) {
    if (tokens[i] == nullptr) {
      throw rer_udarod::Error(std::string("ERROR: ") + call + ": token " + std::to_string(i) +
                              " is NULL");
    }
    tagger->tokens.emplace_back(tokens[i]);
  }
  return tagger->tokens;
}

// The sentences of `text` in one block of memory that rer_udarod_tokens_free frees: the
// header, then the tokens, the words, the sentences' first tokens and their lines.
rer_udarod_tokens* TokensBlock(const std::vector<rer_udarod::TextSentence>& sentences) {
  size_t tokenCount = 0, wordCount = 0;
  for (const rer_udarod::TextSentence& s : sentences) {
    tokenCount += s.tokens.size();
    wordCount += s.words.size();
  }
  static_assert(sizeof(rer_udarod_tokens) % alignof(rer_udarod_token) == 0);
  static_assert(sizeof(rer_udarod_token) % alignof(rer_udarod_span) == 0);
  static_assert(sizeof(rer_udarod_span) % alignof(size_t) == 0);
  const size_t bytes = sizeof(rer_udarod_tokens) + tokenCount * sizeof(rer_udarod_token) +
                       wordCount * sizeof(rer_udarod_span) +
                       (2 * sentences.size() + 1) * sizeof(size_t);
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) throw std::bad_alloc();
  auto* out = reinterpret_cast<rer_udarod_tokens*>(block);
  auto* tokens = reinterpret_cast<rer_udarod_token*>(block + sizeof(rer_udarod_tokens));
  auto* words = reinterpret_cast<rer_udarod_span*>(tokens + tokenCount);
  auto* starts = reinterpret_cast<size_t*>(words + wordCount);
  size_t* lines = starts + sentences.size() + 1;
  *out = {sentences.size(), starts, lines, tokenCount, tokens, wordCount, words};
  size_t t = 0, w = 0;
  for (size_t k = 0; k < sentences.size(); ++k) {
    starts[k] = t;
    lines[k] = sentences[k].line;
    for (const rer_udarod::TextToken& token : sentences[k].tokens) {
      tokens[t++] = {token.begin, token.end, w + token.firstWord, token.wordCount,
                     token.spaceAfter ? 1 : 0};
    }
    for (const rer_udarod::TextWord& word : sentences[k].words) words[w++] = {word.begin, word.end};
  }
  starts[sentences.size()] = t;
  return out;
}

}  // namespace

extern "C" {

rer_udarod_model* rer_udarod_model_open(const char* model_path, const char* lexicon_path,
                                        char* error, size_t error_size) {
  return Guard(error, error_size, static_cast<rer_udarod_model*>(nullptr), [&] {
    Require(model_path, "rer_udarod_model_open", "model_path");
    return new rer_udarod_model{
        rer_udarod::Model::Open(model_path, lexicon_path != nullptr ? lexicon_path : "")};
  });
}

rer_udarod_model* rer_udarod_model_from_memory(const void* data, size_t size,
                                               const char* lexicon_path, char* error,
                                               size_t error_size) {
  return Guard(error, error_size, static_cast<rer_udarod_model*>(nullptr), [&] {
    return new rer_udarod_model{rer_udarod::Model::FromMemory(
        data, size, lexicon_path != nullptr ? lexicon_path : "")};
  });
}

void rer_udarod_model_free(rer_udarod_model* model) { delete model; }

size_t rer_udarod_label_count(const rer_udarod_model* model) {
  return model != nullptr ? model->model.labels().size() : 0;
}

const char* rer_udarod_label_name(const rer_udarod_model* model, size_t label) {
  if (model == nullptr) return nullptr;
  const std::vector<std::string>& labels = model->model.labels();
  return label < labels.size() ? labels[label].c_str() : nullptr;
}

rer_udarod_tagger* rer_udarod_tagger_new(const rer_udarod_model* model) {
  if (model == nullptr) return nullptr;
  return Guard(nullptr, 0, static_cast<rer_udarod_tagger*>(nullptr), [&] {
    return new rer_udarod_tagger{rer_udarod::Tagger(model->model), {}};
  });
}

void rer_udarod_tagger_free(rer_udarod_tagger* tagger) { delete tagger; }

int rer_udarod_tag(rer_udarod_tagger* tagger, const char* const* tokens, size_t count,
                   int* labels, char* error, size_t error_size) {
  return Guard(error, error_size, -1, [&] {
    const char* call = "rer_udarod_tag";
    const std::vector<std::string_view>& words = Tokens(tagger, tokens, count, call);
    Require(labels, call, "labels", count > 0);
    const std::vector<int> tags = tagger->tagger.Tag(words);
    std::copy(tags.begin(), tags.end(), labels);
    return 0;
  });
}

int rer_udarod_marginals(rer_udarod_tagger* tagger, const char* const* tokens, size_t count,
                         int* labels, double* probability, double* marginals, char* error,
                         size_t error_size) {
  return Guard(error, error_size, -1, [&] {
    const char* call = "rer_udarod_marginals";
    const std::vector<std::string_view>& words = Tokens(tagger, tokens, count, call);
    Require(labels, call, "labels", count > 0);
    Require(probability, call, "probability");
    const rer_udarod::Confidence c = tagger->tagger.Probabilities(words, marginals != nullptr);
    std::copy(c.labels.begin(), c.labels.end(), labels);
    *probability = c.probability;
    if (marginals != nullptr) std::copy(c.marginals.begin(), c.marginals.end(), marginals);
    return 0;
  });
}

int rer_udarod_nbest(rer_udarod_tagger* tagger, const char* const* tokens, size_t count,
                     size_t best, int* sequences, double* probabilities, size_t* found,
                     char* error, size_t error_size) {
  return Guard(error, error_size, -1, [&] {
    const char* call = "rer_udarod_nbest";
    Require(found, call, "found");
    *found = 0;
    const std::vector<std::string_view>& words = Tokens(tagger, tokens, count, call);
    if (best == 0) return 0;
    Require(sequences, call, "sequences", count > 0);
    Require(probabilities, call, "probabilities");
    const rer_udarod::Confidence c = tagger->tagger.Probabilities(words, false, best);
    for (const rer_udarod::Sequence& s : c.best) {
      std::copy(s.labels.begin(), s.labels.end(), sequences + *found * count);
      probabilities[(*found)++] = s.probability;
    }
    return 0;
  });
}

rer_udarod_tokens* rer_udarod_tokenize(const char* text, size_t length, const char* convention,
                                       char* error, size_t error_size) {
  return Guard(error, error_size, static_cast<rer_udarod_tokens*>(nullptr), [&] {
    const char* call = "rer_udarod_tokenize";
    Require(text, call, "text", length > 0);
    const std::string_view name = convention != nullptr ? convention : "ud";
    using rer_udarod::Tokenization;
    static constexpr std::pair<std::string_view, Tokenization> kNames[] = {
        {"ud", Tokenization::kUd},
        {"brown", Tokenization::kBrown},
        {"neutral", Tokenization::kNeutral},
        {"french", Tokenization::kFrench},
        {"welsh", Tokenization::kWelsh},
    };
    const auto* named = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const auto& entry) { return entry.first == name; });
    if (named == std::end(kNames)) {
      throw rer_udarod::Error(std::string("ERROR: ") + call + ": the convention \"" +
                              std::string(name) +
                              "\" is none of \"ud\", \"brown\", \"neutral\", \"french\" and \"welsh\"");
    }
    return TokensBlock(
        rer_udarod::Tokenize(std::string_view(text != nullptr ? text : "", length), named->second));
  });
}

void rer_udarod_tokens_free(rer_udarod_tokens* tokens) { std::free(tokens); }

const char* rer_udarod_version(void) { return rer_udarod::Version(); }

}  // extern "C"
