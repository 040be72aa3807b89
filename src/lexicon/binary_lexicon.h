#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/file_trailer.h"
#include "common/probe_runs.h"
#include "common/status.h"
#include "lexicon/binary_lexicon_file.h"
#include "lexicon/lexicon.h"

namespace tarsel {

// The binary form of a lexicon: a file of binary_lexicon_file.h's layout, mapped and looked
// up in place.
class BinaryLexicon final : public Lexicon {
 public:
  // Maps `path` and reads it as a binary lexicon into `lexicon`, checked against the labels
  // of `tagset` (the decoder's, which must outlive the lexicon); without a tag set (null), read
  // as it stands, checked against no model. A valid trailer's label check must be the tag
  // set's, or the load fails ("was compiled for another model"); a table without an empty
  // slot, or with a run longer than kLongProbeRun, loads after one warning. On failure
  // `lexicon` is null.
  static Status Load(const std::string& path, const Symbols* tagset,
                     std::unique_ptr<BinaryLexicon>& lexicon);
  // As Load, over a file already mapped as `mapping` (with its descriptor `fd`), which must
  // begin with the binary lexicon magic.
  static Status Read(const std::string& path, const Symbols* tagset, FileDescriptor fd,
                     Mapping mapping, std::unique_ptr<BinaryLexicon>& lexicon);

  // True when the lexicon holds `word`; false, with every tag of the header's count, when
  // it does not.
  bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const override;
  std::string ChangedLine() const override { return mapping_.ChangedLine(); }

  // A word of the table with its tag ids, both within the mapping.
  struct Entry {
    std::string_view word;
    std::span<const unsigned char> tags;
  };
  // The table's entries in slot order, but those that point outside the file, which lookups
  // take as absent.
  std::vector<Entry> Entries() const;

  const BinaryLexiconHeader& Header() const { return header_; }
  // The header's slotCount slots, within the mapping.
  const unsigned char* SlotTable() const { return slotTable_; }
  // What the file ends with, and the runs of full slots of its table, as the load found them.
  const FileTrailer& Trailer() const { return trailer_; }
  const ProbeRuns& SlotRuns() const { return slotRuns_; }

 private:
  BinaryLexicon(FileDescriptor fd, Mapping mapping)
      : fd_(std::move(fd)), mapping_(std::move(mapping)) {}
  Status Check(const std::string& path, const Symbols* tagset);

  FileDescriptor fd_;
  Mapping mapping_;
  BinaryLexiconHeader header_{};
  const unsigned char* slotTable_ = nullptr;
  FileTrailer trailer_;
  ProbeRuns slotRuns_;
};

}  // namespace tarsel
