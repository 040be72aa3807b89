#include "lexicon/binary_lexicon.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "binary_model/binary_model_file.h"
#include "common/messages.h"

namespace tarsel {

BinaryLexicon::BinaryLexicon(const std::string& path, const Symbols* tagset) {
  this->tagset = tagset;
  Load(path);
}

bool BinaryLexicon::Load(const std::string& path) {
  binary = false;
  if (!MapWholeFile(path, "crf lexicon", fd, mapping)) return false;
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
  // Slot 0's first bytes: the check value of the labels the lexicon was compiled for.
  const unsigned char* table = data + header.tableOffset;
  const uint32_t check = header.slotCount > 0 ? ReadLE32(table + kLexiconCheckAt) : 0;
  if (check != 0 && tagset != nullptr && check != TagSetCheck(*tagset)) {
    ErrorStream() << "ERROR: binary crf lexicon \"" << path
              << "\" was compiled for another model: compile it again\n";
    return false;
  }
  // A lookup of an absent word walks to an empty slot: without one it would visit them all.
  bool empty = header.slotCount == 0;
  for (uint32_t i = 0; i < header.slotCount && !empty; ++i) {
    empty = WordSlotWordOffset(table + static_cast<size_t>(i) * kWordSlotSize) == 0;
  }
  if (!empty) {
    return invalid("its slot table of " + std::to_string(header.slotCount) +
                   " slots has no empty slot, so a lookup of an absent word would visit every "
                   "slot: compile it again");
  }
  const long labels = tagset != nullptr && tagset->size() > 0 ? static_cast<long>(tagset->size()) - 1 : 0;
  if (header.tagCount < 0 || header.tagCount > labels) {
    ErrorStream() << "ERROR: binary crf lexicon \"" << path << "\" has " << header.tagCount
              << " tags, the model " << labels << "\n";
    return false;
  }
  slotTable = data + header.tableOffset;
  loaded = true;
  binary = true;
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
