#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/symbols.h"

namespace tarsel::tools {

// One word of a binary lexicon and the tag ids that lookups of it return, in order.
struct BinaryLexiconEntry {
  std::string word;
  std::vector<int> tags;
};

// Why `word` with `tags` cannot stand in a binary lexicon, whose slots give one byte to the
// word's length and to its tag count, whose entries give one byte to each tag id, and
// whose words hold no NUL byte; empty when it can.
std::string WhyNotStorable(std::string_view word, const std::vector<int>& tags);

// The fullest table the writers make: lookups of absent strings walk to an empty slot, and
// the walks grow steeply as the table fills.
constexpr double kMaxTableFill = 0.9;

// Builds the bytes of a binary lexicon: the header, the slot table right after it, then the
// entries in the order given. The words must be distinct. Without `slotCount` the table has
// 2n + 1 slots for n words, so that it is less than half full and every probe sequence
// soon meets an empty slot. The trailer after the entries holds `labelCheck` (TagSetCheck
// of the model's tag set; 0 checks nothing). False, with `error` set, when an entry cannot be
// stored, the words would fill more than kMaxTableFill of the slots, or the file would not
// fit the 32-bit offsets.
bool BuildBinaryLexicon(const std::vector<BinaryLexiconEntry>& entries, int32_t tagCount,
                        std::string& bytes, std::string& error,
                        std::optional<uint32_t> slotCount = std::nullopt, uint32_t labelCheck = 0);

// Reads the text lexicon `text` the way the tagger's text reader does (tag names resolved
// through `tagset`; a repeated word takes the list of its last line) and turns it into the
// entries of the binary lexicon that answers every word as the text one does: one per word,
// in the order of first appearance. A word whose list is empty is left out, so that it may
// take every tag as the text lexicon lets it: the first is named in a warning, and a second
// warning counts them all, naming a few (LexiconProblems), as does one for lines that end in
// a carriage return. Failed, with one message naming the line, when a line has no tab or
// cannot be stored. The messages are returned, as the text reader's are. `path` names the file in messages;
// `leftOut`, when given, receives the number of words left out for an empty list.
Status EntriesFromTextLexicon(std::string_view text, std::string_view path, const Symbols& tagset,
                              std::vector<BinaryLexiconEntry>& entries,
                              size_t* leftOut = nullptr);

}  // namespace tarsel::tools
