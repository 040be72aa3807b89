#include "binary_lexicon_writer.h"

#include <iostream>
#include <limits>
#include <unordered_map>

#include "common/file_trailer.h"
#include "common/messages.h"
#include "lexicon/binary_lexicon_file.h"
#include "lexicon/text_lexicon.h"

namespace tarsel::tools {

namespace {

constexpr size_t kMaxByte = 255;

}  // namespace

std::string WhyNotStorable(std::string_view word, const std::vector<int>& tags) {
  if (word.size() > kMaxByte) {
    return "the word has " + std::to_string(word.size()) + " bytes, at most 255 fit";
  }
  if (word.find('\0') != std::string_view::npos) return "the word holds a NUL byte";
  if (tags.size() > kMaxByte) {
    return std::to_string(tags.size()) + " tag ids, at most 255 fit";
  }
  for (int tag : tags) {
    if (tag < 0 || static_cast<size_t>(tag) > kMaxByte) {
      return "tag id " + std::to_string(tag) + " is outside 0 to 255";
    }
  }
  return {};
}

bool BuildBinaryLexicon(const std::vector<BinaryLexiconEntry>& entries, int32_t tagCount,
                        std::string& bytes, std::string& error,
                        std::optional<uint32_t> slotCount, uint32_t labelCheck) {
  uint64_t slots = slotCount ? *slotCount : 2 * static_cast<uint64_t>(entries.size()) + 1;
  if (static_cast<double>(entries.size()) > kMaxTableFill * static_cast<double>(slots)) {
    error = std::to_string(entries.size()) + " words would fill more than 90% of " +
            std::to_string(slots) + " slots: lookups of absent words walk to an empty slot";
    return false;
  }
  uint64_t size = kBinaryLexiconHeaderSize + slots * kWordSlotSize;
  for (const BinaryLexiconEntry& entry : entries) {
    std::string why = WhyNotStorable(entry.word, entry.tags);
    if (!why.empty()) {
      error = "word \"" + entry.word + "\": " + why;
      return false;
    }
    size += entry.word.size() + entry.tags.size();
  }
  // Every offset, the end of the last entry included, must fit 32 bits.
  if (slots > std::numeric_limits<uint32_t>::max() || size > std::numeric_limits<uint32_t>::max()) {
    error = "the file would have " + std::to_string(size) + " bytes, more than 32-bit offsets reach";
    return false;
  }

  BinaryLexiconHeader header;
  header.tableOffset = static_cast<uint32_t>(kBinaryLexiconHeaderSize);
  header.slotCount = static_cast<uint32_t>(slots);
  header.tagCount = tagCount;
  bytes.clear();
  bytes.reserve(size);
  bytes.resize(kBinaryLexiconHeaderSize + slots * kWordSlotSize, '\0');
  header.Write(bytes, 0);
  const size_t table = header.tableOffset;

  // Linear probing: each word stands in the first empty slot of its probe sequence, so a
  // lookup meets no empty slot before it.
  const uint32_t s = static_cast<uint32_t>(slots);
  for (const BinaryLexiconEntry& entry : entries) {
    const uint32_t offset = static_cast<uint32_t>(bytes.size());
    const uint32_t h = WordHash(entry.word);
    size_t at = 0;
    for (uint32_t i = 0;; ++i) {
      // The fill check above leaves a lexicon with words at least one slot.
      // cppcheck-suppress zerodivcond
      at = table + static_cast<size_t>((h + i) % s) * kWordSlotSize;
      const WordSlot taken =
          WordSlot::Read(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
      if (taken.wordOffset == 0) break;
      if (taken.wordLength == entry.word.size() &&
          bytes.compare(taken.wordOffset, entry.word.size(), entry.word) == 0) {
        error = "word \"" + entry.word + "\" is given twice";
        return false;
      }
    }
    const WordSlot filled = {static_cast<uint8_t>(entry.word.size()),
                             static_cast<uint8_t>(entry.tags.size()), offset};
    filled.Write(bytes, at);
    bytes.append(entry.word);
    for (int tag : entry.tags) bytes.push_back(static_cast<char>(tag));
  }
  // After everything the header points to, where readers that predate it never look.
  std::string trailer;
  AppendLE32(trailer, labelCheck);
  AppendTrailer(bytes, trailer);
  return true;
}

Status EntriesFromTextLexicon(std::string_view text, std::string_view path, const Symbols& tagset,
                              std::vector<BinaryLexiconEntry>& entries, size_t* leftOut) {
  Status status;
  struct Word {
    std::string_view word;
    int line;
    std::string_view tagPart;
    const std::vector<int>* tags;
  };
  std::vector<Word> words;
  std::unordered_map<std::string_view, size_t> indexOfWord;
  // Resolved once per distinct tag part, as the text reader shares its lists.
  std::unordered_map<std::string_view, std::vector<int>> idsOfTagPart;
  std::vector<std::string> names;
  LexiconProblems problems;

  TextLexiconLines lines(text);
  TextLexiconLine line;
  while (lines.Next(line)) {
    if (!line.hasTab) {
      return status.Fail(LineWithoutTabError(line.number, path));
    }
    problems.Line(line);
    auto [part, added] = idsOfTagPart.try_emplace(line.tagPart);
    if (added) ResolveTagNames(line.tagPart, tagset, names, part->second);
    const std::string why = WhyNotStorable(line.word, part->second);
    if (!why.empty()) {
      return status.Fail("ERROR: line " + std::to_string(line.number) + " of \"" +
                         std::string(path) + "\" cannot be stored in a binary lexicon: " + why);
    }
    auto [known, fresh] = indexOfWord.try_emplace(line.word, words.size());
    if (fresh) {
      words.push_back({line.word, line.number, line.tagPart, &part->second});
    } else {
      words[known->second].line = line.number;
      words[known->second].tagPart = line.tagPart;
      words[known->second].tags = &part->second;
    }
  }

  problems.ReportCarriageReturns(path, status);
  entries.clear();
  entries.reserve(words.size());
  for (const Word& w : words) {
    if (w.tags->empty()) {
      // The first by its line, the others by their count and the first few.
      if (problems.WordsWithoutTags() == 0) {
        status.Warn("WARNING: word \"" + std::string(w.word) + "\" of line " +
                    std::to_string(w.line) + " of \"" + std::string(path) +
                    "\" has no tag of the model: left out, so it may take every tag");
      }
      problems.NoTags(w.word, w.tagPart);
      continue;
    }
    entries.push_back({std::string(w.word), *w.tags});
  }
  if (problems.WordsWithoutTags() > 1) {
    problems.ReportWordsWithoutTags(path, "left out, so given every tag", status);
  }
  if (leftOut != nullptr) *leftOut = problems.WordsWithoutTags();
  return status;
}

}  // namespace tarsel::tools
