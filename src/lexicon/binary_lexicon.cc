#include "lexicon/binary_lexicon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "binary_model/binary_model_file.h"
#include "common/messages.h"
#include "common/probe_runs.h"

namespace tarsel {

namespace {

// The trailer the file ends with, as kInData where it shares bytes with the header and the
// table (which end at `dataEnd`) or with an entry, and as kDamaged where its fields are too
// few; `runs` gets the table's probe runs from the same one pass over its slots.
FileTrailer CheckedTrailer(const unsigned char* data, size_t size, uint64_t dataEnd,
                           const unsigned char* table, uint32_t slots, ProbeRuns& runs) {
  FileTrailer trailer = FindTrailer(data, size);
  const bool valid = trailer.state == TrailerState::kValid;
  const uint64_t limit = valid ? trailer.start : size;
  bool pastLimit = false;
  runs = MeasureProbeRuns(slots, [&](uint32_t i) {
    const unsigned char* slot = table + static_cast<size_t>(i) * kWordSlotSize;
    const uint64_t offset = WordSlotWordOffset(slot);
    if (offset == 0) return false;
    pastLimit |= offset + WordSlotWordLength(slot) + WordSlotTagCount(slot) > limit;
    return true;
  });
  if (!valid) return trailer;
  if (dataEnd > trailer.start || pastLimit) {
    trailer.state = TrailerState::kInData;
  } else if (trailer.fields.size() < kLexiconTrailerFieldsSize) {
    trailer.state = TrailerState::kDamaged;
  }
  return trailer;
}

}  // namespace

BinaryLexicon::BinaryLexicon(const std::string& path, const Symbols* tagset) {
  this->tagset = tagset;
  Load(path);
}

bool BinaryLexicon::Load(const std::string& path) {
  binary = false;
  trailer = {};
  probeRuns = {};
  const Status mapped = MapWholeFile(path, "crf lexicon", fd, mapping);
  if (!mapped.Ok()) {
    ErrorStream() << mapped.Text();
    return false;
  }
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  const uint32_t magic = size >= 4 ? ReadLE32(data) : 0;
  if (magic == kBinaryModelMagic) {
    ErrorStream() << "ERROR: \"" << path << "\" is a binary crf model, not a lexicon\n";
    return false;
  }
  if (magic != kBinaryLexiconMagic) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view first = text.substr(0, text.find('\n'));
    // A text model's first line, "version: 100", has no tab; a lexicon line has one.
    if (first.starts_with("version:") && first.find('\t') == std::string_view::npos) {
      ErrorStream() << "ERROR: \"" << path << "\" is a text crf model, not a lexicon\n";
      return false;
    }
    if (Lexicon::Load(path)) return true;
    ErrorStream() << "ERROR: \"" << path << "\" is not a lexicon: a text lexicon holds a word, a tab "
                 "and its tags on each line\n";
    return false;
  }

  auto invalid = [&path](const std::string& what) {
    ErrorStream() << "ERROR: invalid binary crf lexicon \"" << path << "\": " << what << "\n";
    return false;
  };
  if (size < kBinaryLexiconHeaderSize) {
    return invalid("the file has " + std::to_string(size) + " bytes, less than its 16-byte header");
  }
  header = BinaryLexiconHeader::Read(data);
  const uint64_t tableBytes = static_cast<uint64_t>(header.slotCount) * kWordSlotSize;
  if (header.tableOffset > size || tableBytes > size - header.tableOffset) {
    return invalid("its slot table (" + std::to_string(header.slotCount) + " slots at offset " +
                   std::to_string(header.tableOffset) + ") runs past the end of the file (" +
                   std::to_string(size) + " bytes)");
  }
  const unsigned char* table = data + header.tableOffset;
  ProbeRuns runs;
  const FileTrailer found =
      CheckedTrailer(data, size,
                     std::max(uint64_t{kBinaryLexiconHeaderSize},
                              header.slotCount > 0 ? header.tableOffset + tableBytes : 0),
                     table, header.slotCount, runs);
  // TagSetCheck is never 0: a check value of 0 checks nothing.
  const auto* fields = reinterpret_cast<const unsigned char*>(found.fields.data());
  const uint32_t check =
      found.state == TrailerState::kValid ? ReadLE32(fields + kTrailerLabelCheckAt) : 0;
  if (check != 0 && tagset != nullptr && check != TagSetCheck(*tagset)) {
    ErrorStream() << "ERROR: binary crf lexicon \"" << path
              << "\" was compiled for another model: compile it again\n";
    return false;
  }
  const long labels = tagset != nullptr && tagset->size() > 0 ? static_cast<long>(tagset->size()) - 1 : 0;
  if (tagset != nullptr && (header.tagCount < 0 || header.tagCount > labels)) {
    ErrorStream() << "ERROR: binary crf lexicon \"" << path << "\" has " << header.tagCount
              << " tags, the model " << labels << "\n";
    return false;
  }
  slotTable = table;
  trailer = found;
  probeRuns = runs;
  loaded = true;
  binary = true;
  const std::string costly =
      ProbeRunWarning(runs, header.slotCount, "its slot table", "word", "lexicon");
  if (!costly.empty()) {
    ErrorStream() << "WARNING: binary crf lexicon \"" << path << "\": " << costly << "\n";
  }
  return true;
}

bool BinaryLexicon::GetTagsForWord(const std::string& word, std::vector<int>& tags) const {
  if (!binary) return Lexicon::GetTagsForWord(word, tags);
  const uint32_t slots = header.slotCount;
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  if (slots > 0 && word.size() <= 255) {
    const uint32_t h = WordHash(word);
    for (uint32_t i = 0; i < slots; ++i) {
      const unsigned char* slot = slotTable + static_cast<size_t>((h + i) % slots) * kWordSlotSize;
      const uint32_t offset = WordSlotWordOffset(slot);
      if (offset == 0) break;
      const size_t length = WordSlotWordLength(slot);
      const size_t count = WordSlotTagCount(slot);
      if (length != word.size()) continue;
      // An entry that points outside the file counts as absent.
      if (offset > size || length + count > size - offset) continue;
      if (std::memcmp(data + offset, word.data(), length) != 0) continue;
      const unsigned char* ids = data + offset + length;
      tags.assign(ids, ids + count);
      return true;
    }
  }
  tags.clear();
  for (int id = 1; id <= header.tagCount; ++id) tags.push_back(id);
  return false;
}

bool BinaryLexicon::GetTagsForWord(int wordId, std::vector<int>& tags) const {
  if (!binary) return Lexicon::GetTagsForWord(wordId, tags);
  ErrorStream() << "ERROR: GetTagsForWord() not supported on binary models\n";
  std::abort();
}

}  // namespace tarsel
