#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/output_buffer.h"
#include "decoding/confidence.h"
#include "tagging/conllu.h"
#include "tokenizer/tokenizer.h"

namespace tarsel {

// How tagged sentences are written.
enum class TagFormat {
  kText,   // word/tag pairs, one line per input line, as the tagger writes them
  kCrfpp,  // CRF++'s tagger's layout: a token a line, a blank line after each sentence
  kJson,   // one JSON object per input line
  kConllu,  // CoNLL-U as read, with one column filled
};

// What is written beside the tags.
struct TagOptions {
  TagFormat format = TagFormat::kText;
  int verbose = 0;  // 1: each chosen tag's marginal and the sequence's probability; 2: every label's
  size_t best = 0;  // above 0: the `best` most probable sequences, best first
  ConlluColumn column = ConlluColumn::kUpos;  // the column kConllu fills
  // Raw text in: each paragraph cut into sentences of words by a Tokenizer of this convention,
  // and written by RawWriter (by SentenceWriter for crfpp, and for text with -v or -n).
  bool raw = false;
  // --paragraph line: each raw line a paragraph, in place of lines up to a blank one.
  bool lineParagraphs = false;
  Tokenizer::Convention tokenizer = Tokenizer::Convention::kUd;
  bool Confident() const { return verbose > 0 || best > 0; }
  // Whether the input is CoNLL-U sentences rather than lines.
  bool ConlluInput() const { return format == TagFormat::kConllu && !raw; }
};

// Writes `text` as a JSON string: well-formed UTF-8 as it is, each byte of an ill-formed
// sequence as \udcXX.
void WriteJsonString(OutputBuffer& output, std::string_view text);

// Writes each sentence in the options' format to `output`. For the text format:
//   plain        w/t w/t ...
//   -v 1         P<TAB>w/t/p w/t/p ...   (P the sequence's probability, p the tag's marginal)
//   -v 2         as -v 1, each token followed by |L/p for every label L of the model, in order
//   -n N         one line per sequence, P<TAB>w/t ... (w/t/p with -v), then an empty line
// Probabilities are written with six decimals, as CRF++ writes them, except in JSON, which
// gives each number in the fewest digits that read back to the same double.
class SentenceWriter {
 public:
  SentenceWriter(const TagOptions& options, const std::vector<std::string>& labels,
                 OutputBuffer& output)
      : options_(options), labels_(labels), output_(output) {}

  // A sentence with its best labelling only.
  void Write(const std::vector<std::string_view>& words, const std::vector<int>& labels);
  // A sentence with its probabilities.
  void Write(const std::vector<std::string_view>& words, const ScoredTags& scored);
  // In JSON, after a sentence's "tags": its "probability", with -v its "marginals" (and
  // "label_marginals" with -v 2), with -n its "sequences"; `n` is its number of words.
  void WriteJsonScores(const ScoredTags& scored, size_t n);
  // A sentence the decoder gave up on (its message is on standard error): an empty line, or
  // in JSON the words with "tags": null.
  void WriteFailed(const std::vector<std::string_view>& words);
  // A CoNLL-U sentence as read, its word lines' column set to their labels (to "_" when
  // `labels` is null: the decoder gave up), and with `marginals` (each word's label's) the
  // MISC attribute UposProb=p or XposProb=p in place of one there, "_" or no other.
  void WriteConllu(std::string_view sentence, const std::vector<ConlluWord>& words,
                   const int* labels, const double* marginals);

 private:
  void Probability(double p);
  void JsonString(std::string_view text);
  void JsonNumber(double value);
  void JsonWords(const std::vector<std::string_view>& words);
  void JsonTags(const int* labels, size_t n);
  void JsonMarginals(const ScoredTags& scored, const int* labels, size_t n, bool all);
  void TextLine(const std::vector<std::string_view>& words, const ScoredTags& scored,
                const int* labels, double probability);
  void CrfppBlock(const std::vector<std::string_view>& words, const ScoredTags& scored,
                  const int* labels);

  const TagOptions& options_;
  const std::vector<std::string>& labels_;
  OutputBuffer& output_;
};

}  // namespace tarsel
