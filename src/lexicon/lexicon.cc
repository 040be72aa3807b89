#include "lexicon/lexicon.h"

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <string_view>

#include "common/file_descriptor.h"
#include "common/tokenize.h"

namespace tarsel {

Lexicon::Lexicon() : words("words") { words.add("<eps>", 0); }

bool Lexicon::Load(const std::string& path) {
  tagLists.resize(2);
  loaded = false;
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string data;
  if (file.get() < 0 || !ReadWholeFile(file.get(), data)) {
    std::cerr << "ERROR: could not open " << path << " in Lexicon::Load()" << std::endl;
    return false;
  }

  std::unordered_map<std::string, int> listOfTagPart;
  std::vector<std::string> names;
  std::string_view rest(data);
  int lineNumber = 0;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    ++lineNumber;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      std::cerr << "ERROR: line " << lineNumber << " of \"" << path << "\" has no tab\n";
      return false;
    }
    // A repeated word keeps its first id; its list becomes that of its last line.
    std::string word(line.substr(0, tab));
    int id = words.getId(word);
    if (id < 0) id = words.add(word);
    std::string tagPart(line.substr(tab + 1));
    auto [it, added] = listOfTagPart.try_emplace(std::move(tagPart), static_cast<int>(tagLists.size()));
    wordTagList[id] = it->second;
    if (!added) continue;
    Tokenize(it->first, names, "\t");
    std::vector<int> ids;
    for (const std::string& name : names) {
      int tag = tagset->getId(name);
      if (tag != -1) ids.push_back(tag);
    }
    tagLists.push_back(std::move(ids));
  }

  tagLists[0] = {0};
  tagLists[1].clear();
  for (const auto& [name, tag] : *tagset) {
    if (tag != 0) tagLists[1].push_back(tag);
  }
  // Ascending, as without a lexicon, so that ties between tags break the same way.
  std::sort(tagLists[1].begin(), tagLists[1].end());
  loaded = true;
  return true;
}

bool Lexicon::GetTagsForWord(const std::string& word, std::vector<int>& tags) const {
  return GetTagsForWord(words.getId(word), tags);
}

bool Lexicon::GetTagsForWord(int wordId, std::vector<int>& tags) const {
  if (!loaded) {
    std::cerr << "ERROR: Lexicon::GetTagsForWord(" << words.getString(wordId)
              << ") called on empty lexicon" << std::endl;
    return false;
  }
  if (wordId == -1) {
    tags = tagLists[1];
    return true;
  }
  if (wordId == 0) {
    tags = tagLists[0];
    return true;
  }
  auto it = wordTagList.find(wordId);
  if (it == wordTagList.end()) {
    tags = tagLists[1];
    return true;
  }
  const std::vector<int>& list = tagLists[it->second];
  if (list.empty()) {
    std::cerr << "WARNING: inconsistancy between word/tag lexicon and model, word no " << wordId
              << " has no tags => treat as unknown word\n";
    tags = tagLists[1];
    return true;
  }
  tags = list;
  return true;
}

}  // namespace tarsel
