#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/symbols.h"

namespace tarsel {

// Which tags a word may take, as tag ids of the decoder's tag set (label index + 1; 0 is
// "<eps>"), from a lexicon in either form: the text one (TextLexicon, text_lexicon.h) or
// the binary one (BinaryLexicon, binary_lexicon.h). A loaded lexicon is only read: threads
// may look words up in one at once.
class Lexicon {
 public:
  virtual ~Lexicon() = default;
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  // Loads `path` into `lexicon` for the tag set `tagset` (the decoder's, which must outlive
  // the lexicon): a file that begins with the binary lexicon magic is mapped and looked up
  // in place (loading costs the same whatever its size); any other file is read as a text
  // lexicon. The status holds the load's warnings and, when it failed, its error; `lexicon`
  // is then null.
  static Status Load(const std::string& path, const Symbols& tagset,
                     std::unique_ptr<Lexicon>& lexicon);

  // Replaces `tags` by the list of `word`; a word the lexicon does not hold gets every tag.
  // What the result says is each form's (see theirs).
  virtual bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const = 0;

  // Once a read of a mapped lexicon found its file cut short (a process that recovers from
  // such reads, see Mapping::Watch): the line that tells it, without its newline. Empty
  // before, and for a lexicon that maps no file.
  virtual std::string ChangedLine() const { return {}; }

 protected:
  Lexicon() = default;
};

}  // namespace tarsel
