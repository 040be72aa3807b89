// rer_udarod's C++ interface: load a CRF model (and a lexicon) once, tag tokenized sentences
// or raw text from any number of threads, each through its own Tagger.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#define RER_UDAROD_API __attribute__((visibility("default")))

namespace rer_udarod {

// What a failed call throws: the message the commands print for the same failure (its
// "ERROR: ..." lines, joined by newlines). The library never writes to standard error.
class RER_UDAROD_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What every call with a model throws once a file it maps was found cut short while in use
// (truncated or rewritten in place): "ERROR: crf model "PATH" changed while in use: replace
// models by renaming a new file over them". Such a model is of no more use; load the file
// again. The library reads its mapped files through a SIGBUS handler, installed at the
// first load, that acts only on reads of its own mappings and passes any other SIGBUS on to
// the handler there before it (or the default action). A program that installs its own
// SIGBUS handler later should pass on the signals it does not expect in the same way.
class RER_UDAROD_API FileChanged : public Error {
 public:
  using Error::Error;
};

// One labelling of a sentence (a label id per token) and its probability.
struct Sequence {
  std::vector<int> labels;
  double probability = 0.0;
};

// A sentence's best labelling and its probability, with each token's marginals (tokens x
// labels, row-major) when asked for, and the most probable labellings (best first, the first
// being `labels`) when asked for.
struct Confidence {
  std::vector<int> labels;
  double probability = 0.0;
  std::vector<double> marginals;
  std::vector<Sequence> best;
};

// How raw text is cut into tokens (the commands' `--tokenizer`).
enum class Tokenization {
  kModel,    // as `tag --raw` picks: by the language of a model opened by a catalogue's name
             // or file (kFrench for French, kWelsh for Welsh, kNeutral for any other but
             // English), else by its
             // tags: kBrown for Brown's universal tags (a model with PRT or CONJ), kUd for
             // any other; kUd without a model
  kUd,       // as the UD English Web Treebank: "don't" is one token of the words "do" "n't"
  kBrown,    // as the Brown corpus: contractions, possessives and hyphenated words whole
  kNeutral,  // as UD treebanks of languages other than English: no clitic split, hyphenated
             // words and words with an inner apostrophe ("Ankara'ya") whole
  kFrench,   // kNeutral with French elision ("l'" "homme") and inverted pronouns ("est" "-ce")
  kWelsh,    // kNeutral with Welsh's clitics cut at their apostrophe ("i" "'r", "sy" "'n")
};

// Raw text cut as `tag --raw` cuts it: a blank line (spaces, tabs and a carriage return
// alone) ends a paragraph, and a line end inside one is white space. Every span is a pair of
// byte offsets [begin, end) into the text given; a byte that is not UTF-8 is a character of
// its own, kept inside its token.
struct TextWord {
  std::size_t begin = 0, end = 0;
  int label = -1;            // its tag's label id (Model::labels()); -1 when not tagged
  double probability = 0.0;  // its tag's marginal, when asked for
};

struct TextToken {
  std::size_t begin = 0, end = 0;
  bool spaceAfter = false;  // white space or the text's end follows it
  // Its words in the sentence's `words`: one, or more for a token that joins words.
  std::size_t firstWord = 0, wordCount = 0;
};

struct TextSentence {
  std::size_t begin = 0, end = 0;  // from its first token's start to its last token's end
  std::size_t line = 0;            // the line (from 1) of the text its paragraph begins on
  bool paragraphStart = false;     // the first sentence of its paragraph
  std::vector<TextToken> tokens;   // never empty
  std::vector<TextWord> words;
  // Annotate's: whether its words have tags, the best labelling's probability when asked
  // for, and for a sentence that could not be tagged the tagger's message ("ERROR: ...").
  bool tagged = false;
  double probability = 0.0;
  std::string error;
};

// The sentences of `text`, without tags (kModel is kUd here).
RER_UDAROD_API std::vector<TextSentence> Tokenize(std::string_view text,
                                                  Tokenization tokenization = Tokenization::kUd);

namespace detail {
struct ModelData;
struct TaggerState;
}  // namespace detail

// A loaded model with its lexicon. It is never changed after loading: copies share it, and
// any number of threads may tag with it at once.
class RER_UDAROD_API Model {
 public:
  // A CRF++ text model or a binary model, and unless `lexiconPath` is empty a text or
  // binary lexicon. Throws Error, also for a path with a NUL byte in it. Binary files are
  // mapped and read in place: replace them by renaming a new file over them; once one is
  // cut short in place, calls throw FileChanged (see there). Past 1024 files mapped at once
  // by the process, a further one is not watched, and one cut short raises SIGBUS when read.
  static Model Open(const std::string& modelPath, const std::string& lexiconPath = "");
  // A model (binary or text) in the caller's memory, which must stay unchanged while the
  // model or any copy of it lives. Throws Error (also for a null `data` with a size).
  static Model FromMemory(const void* data, std::size_t size,
                          const std::string& lexiconPath = "");

  // The label names, by label id (none for a moved-from Model).
  const std::vector<std::string>& labels() const;
  // The warnings the load gave (each a "WARNING: ..." line), in order (none when moved from).
  const std::vector<std::string>& warnings() const;

  // The library's own: a program gets models from Open and FromMemory.
  explicit Model(std::shared_ptr<const detail::ModelData> data) : data_(std::move(data)) {}

 private:
  std::shared_ptr<const detail::ModelData> data_;
  friend class Tagger;
};

// One thread's tagging with a model: light to make, and faster once it has seen a sentence
// as long as the next. Used by one thread at a time. A moved-from Tagger may be destroyed
// or assigned to; its other calls throw Error.
class RER_UDAROD_API Tagger {
 public:
  // Throws Error for a moved-from Model.
  explicit Tagger(const Model& model);
  ~Tagger();
  Tagger(Tagger&&) noexcept;
  Tagger& operator=(Tagger&&) noexcept;

  // The best labelling's label ids, one per token. Throws Error for a sentence the tagger
  // cannot tag (a word the lexicon allows no tag of the model, a sentence too long).
  std::vector<int> Tag(const std::vector<std::string_view>& tokens);
  // The same as label names.
  std::vector<std::string> TagNames(const std::vector<std::string_view>& tokens);
  // The best labelling with its probability, as CRF++ computes it: with `marginals` each
  // token's marginals, and with `best` above 0 the `best` most probable labellings. Over the
  // labellings the lexicon allows. Throws Error.
  Confidence Probabilities(const std::vector<std::string_view>& tokens, bool marginals = true,
                           std::size_t best = 0);

  // The sentences of `text`, cut as `tokenization` says, without tags.
  std::vector<TextSentence> Tokenize(std::string_view text,
                                     Tokenization tokenization = Tokenization::kModel);
  // The sentences of `text` with each word's tag, and with `probabilities` each tag's
  // marginal and each sentence's probability (as Probabilities gives them). A sentence the
  // tagger cannot tag keeps its words untagged and says why in `error`; a model file cut
  // short throws FileChanged, and `probabilities` with a model whose cost-factor is not
  // positive throws Error.
  std::vector<TextSentence> Annotate(std::string_view text, bool probabilities = false,
                                     Tokenization tokenization = Tokenization::kModel);

  const Model& model() const { return model_; }

 private:
  Model model_;
  std::unique_ptr<detail::TaggerState> state_;
};

// Tags with a Tagger this thread keeps for the model it last tagged with.
RER_UDAROD_API std::vector<std::string> Tag(const Model& model,
                                            const std::vector<std::string_view>& tokens);

// The library's version, as "MAJOR.MINOR.PATCH".
RER_UDAROD_API const char* Version();

}  // namespace rer_udarod
