#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::train {

// The two corpus forms the trainer reads.
//   kWordTag: one sentence per line, tokens separated by spaces, each token "word/tag" split
//             at its last "/" (what the tagger writes).
//   kConllu:  CoNLL-U; sentences end at a blank line, "#" lines are comments, multiword
//             token ranges ("3-4") and empty nodes ("5.1") are skipped.
enum class CorpusFormat { kWordTag, kConllu };

// Which CoNLL-U column gives the tag.
enum class TagColumn { kUpos, kXpos };

// CoNLL-U for a name ending in ".conllu", word/tag otherwise.
CorpusFormat FormatForPath(std::string_view path);

struct TaggedSentence {
  std::vector<std::string> words;
  std::vector<std::string> tags;
};

// Reads one sentence at a time from a stream, so that a large corpus is never held as text.
// `name` is the file name used in messages.
class CorpusReader {
 public:
  enum class Result { kSentence, kEnd, kError };

  CorpusReader(std::istream& in, std::string name, CorpusFormat format, TagColumn column);

  // Replaces `sentence` by the next sentence that has at least one token. On kError,
  // `error()` holds one message naming the file and the line, without "ERROR: ".
  Result next(TaggedSentence& sentence);

  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  bool readLine();
  Result nextWordTag(TaggedSentence& sentence);
  Result nextConllu(TaggedSentence& sentence);
  Result fail(std::string_view what);
  // Sets token `index`, reusing the strings of earlier sentences.
  static void append(TaggedSentence& sentence, size_t index, std::string_view word,
                     std::string_view tag);
  static Result finish(TaggedSentence& sentence, size_t count);

  std::istream& in_;
  std::string name_;
  CorpusFormat format_;
  TagColumn column_;
  std::string line_;
  size_t lineNumber_ = 0;
  std::string error_;
};

}  // namespace tarsel::train
