#include "lexicon/binary_lexicon.h"

#include <algorithm>
#include <cstring>

#include "common/file_kinds.h"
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

Status BinaryLexicon::Load(const std::string& path, const Symbols* tagset,
                           std::unique_ptr<BinaryLexicon>& lexicon) {
  lexicon.reset();
  FileDescriptor fd;
  Mapping mapping;
  Status status = MapWholeFile(path, "crf lexicon", fd, mapping);
  if (!status.Ok()) return status;
  return Read(path, tagset, std::move(fd), std::move(mapping), lexicon);
}

Status BinaryLexicon::Read(const std::string& path, const Symbols* tagset, FileDescriptor fd,
                           Mapping mapping, std::unique_ptr<BinaryLexicon>& lexicon) {
  lexicon.reset(new BinaryLexicon(std::move(fd), std::move(mapping)));
  Status status = lexicon->Check(path, tagset);
  if (!status.Ok()) lexicon.reset();
  return status;
}

Status BinaryLexicon::Check(const std::string& path, const Symbols* tagset) {
  const unsigned char* data = mapping_.data();
  const size_t size = mapping_.size();
  if (size < 4 || ReadLE32(data) != kBinaryLexiconMagic) {
    return Status::Error("ERROR: \"" + path + "\" is not a binary crf lexicon");
  }
  auto invalid = [&path](const std::string& what) {
    return Status::Error("ERROR: invalid binary crf lexicon \"" + path + "\": " + what);
  };
  if (size < kBinaryLexiconHeaderSize) {
    return invalid("the file has " + std::to_string(size) + " bytes, less than its 16-byte header");
  }
  header_ = BinaryLexiconHeader::Read(data);
  const uint64_t tableBytes = static_cast<uint64_t>(header_.slotCount) * kWordSlotSize;
  if (header_.tableOffset > size || tableBytes > size - header_.tableOffset) {
    return invalid("its slot table (" + std::to_string(header_.slotCount) + " slots at offset " +
                   std::to_string(header_.tableOffset) + ") runs past the end of the file (" +
                   std::to_string(size) + " bytes)");
  }
  const unsigned char* table = data + header_.tableOffset;
  ProbeRuns runs;
  const FileTrailer found =
      CheckedTrailer(data, size,
                     std::max(uint64_t{kBinaryLexiconHeaderSize},
                              header_.slotCount > 0 ? header_.tableOffset + tableBytes : 0),
                     table, header_.slotCount, runs);
  // TagSetCheck is never 0: a check value of 0 checks nothing.
  const auto* fields = reinterpret_cast<const unsigned char*>(found.fields.data());
  const uint32_t check =
      found.state == TrailerState::kValid ? ReadLE32(fields + kTrailerLabelCheckAt) : 0;
  if (check != 0 && tagset != nullptr && check != TagSetCheck(*tagset)) {
    return Status::Error("ERROR: binary crf lexicon \"" + path +
                         "\" was compiled for another model: compile it again");
  }
  const long labels =
      tagset != nullptr && tagset->size() > 0 ? static_cast<long>(tagset->size()) - 1 : 0;
  if (tagset != nullptr && (header_.tagCount < 0 || header_.tagCount > labels)) {
    return Status::Error("ERROR: binary crf lexicon \"" + path + "\" has " +
                         std::to_string(header_.tagCount) + " tags, the model " +
                         std::to_string(labels));
  }
  slotTable_ = table;
  trailer_ = found;
  slotRuns_ = runs;
  Status status;
  const std::string costly =
      ProbeRunWarning(runs, header_.slotCount, "its slot table", "word", "lexicon");
  if (!costly.empty()) status.Warn("WARNING: binary crf lexicon \"" + path + "\": " + costly);
  return status;
}

std::vector<BinaryLexicon::Entry> BinaryLexicon::Entries() const {
  const unsigned char* data = mapping_.data();
  const size_t size = mapping_.size();
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < header_.slotCount; ++i) {
    const unsigned char* slot = slotTable_ + static_cast<size_t>(i) * kWordSlotSize;
    const uint32_t offset = WordSlotWordOffset(slot);
    const size_t length = WordSlotWordLength(slot);
    const size_t count = WordSlotTagCount(slot);
    if (offset == 0 || offset > size || length + count > size - offset) continue;
    const auto* word = reinterpret_cast<const char*>(data + offset);
    entries.push_back({{word, length}, {data + offset + length, count}});
  }
  return entries;
}

bool BinaryLexicon::GetTagsForWord(const std::string& word, std::vector<int>& tags) const {
  const uint32_t slots = header_.slotCount;
  const unsigned char* data = mapping_.data();
  const size_t size = mapping_.size();
  if (slots > 0 && word.size() <= 255) {
    const uint32_t h = WordHash(word);
    for (uint32_t i = 0; i < slots; ++i) {
      const unsigned char* slot = slotTable_ + static_cast<size_t>((h + i) % slots) * kWordSlotSize;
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
  for (int id = 1; id <= header_.tagCount; ++id) tags.push_back(id);
  return false;
}

}  // namespace tarsel
