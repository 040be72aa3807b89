#include "lexicon/binary_lexicon.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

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
  if (size < 4 || ReadLE32(data) != kBinaryLexiconMagic) {
    if (Lexicon::Load(path)) return true;
    std::cerr << "ERROR: invalid magic or unsupported version in binary crf lexicon. Please "
                 "reconvert it from text model.\n";
    return false;
  }

  auto invalid = [&path](const std::string& what) {
    std::cerr << "ERROR: invalid binary crf lexicon \"" << path << "\": " << what << "\n";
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
  const long labels = tagset != nullptr && tagset->size() > 0 ? static_cast<long>(tagset->size()) - 1 : 0;
  if (header.tagCount < 0 || header.tagCount > labels) {
    std::cerr << "ERROR: binary crf lexicon \"" << path << "\" has " << header.tagCount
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
  if (word == "<eps>") {
    tags.assign(1, 0);
    return true;
  }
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
  std::cerr << "ERROR: GetTagsForWord() not supported on binary models\n";
  std::abort();
}

}  // namespace tarsel
