#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::corpus {

// The two forms of a tagged corpus.
//   kWordTag: one sentence per line, tokens separated by spaces, each token "word/tag" split
//             at its last "/" (what the tagger writes).
//   kConllu:  CoNLL-U; sentences end at a blank line, "#" lines are comments, multiword
//             token ranges ("3-4") and empty nodes ("5.1") are skipped.
enum class CorpusFormat { kWordTag, kConllu };

// Which CoNLL-U column gives the tag.
enum class TagColumn { kUpos, kXpos };

// CoNLL-U for a name ending in ".conllu", word/tag otherwise.
CorpusFormat FormatForPath(std::string_view path);

// A CoNLL-U ID: a word ("7"), a multiword token range ("7-8") or an empty node ("7.1").
enum class ConlluId { kWord, kRange, kEmptyNode, kInvalid };

// What `id` is, with a word's number in `first`, or a range's (or an empty node's) two
// numbers in `first` and `last`.
ConlluId ClassifyConlluId(std::string_view id, unsigned long& first, unsigned long& last);

struct TaggedSentence {
  std::vector<std::string> words;
  std::vector<std::string> tags;
};

// Reads one sentence at a time from a stream, so that a large corpus is never held as text.
// `name` is the file name used in messages. It counts the lines it reads, so that its callers
// can name the line a sentence came from.
class CorpusReader {
 public:
  enum class Result { kSentence, kEnd, kError };

  CorpusReader(std::istream& in, std::string name, CorpusFormat format, TagColumn column);

  // Replaces `sentence` by the next sentence that has at least one token. On kError,
  // `error()` holds one message naming the file and the line, without "ERROR: ".
  Result Next(TaggedSentence& sentence);

  const std::string& Error() const { return error_; }
  const std::string& Name() const { return name_; }
  // The lines read so far: after a sentence, the line it ended on (for CoNLL-U, the blank
  // line after it, or its last line at the end of the input); at the end, every line of the
  // input, empty ones and a last one without its newline included.
  size_t Line() const { return lineNumber_; }

 private:
  bool ReadLine();
  Result NextWordTag(TaggedSentence& sentence);
  Result NextConllu(TaggedSentence& sentence);
  Result Fail(std::string_view what);
  // Sets token `index`, reusing the strings of earlier sentences.
  static void Append(TaggedSentence& sentence, size_t index, std::string_view word,
                     std::string_view tag);
  static Result Finish(TaggedSentence& sentence, size_t count);

  std::istream& in_;
  std::string name_;
  CorpusFormat format_;
  TagColumn column_;
  std::string line_;
  size_t lineNumber_ = 0;
  std::string error_;
};

}  // namespace tarsel::corpus
