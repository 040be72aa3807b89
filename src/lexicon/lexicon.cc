#include "lexicon/lexicon.h"

#include <algorithm>
#include <fcntl.h>
#include <iostream>

#include "common/file_descriptor.h"
#include "common/messages.h"
#include "common/tokenize.h"

namespace tarsel {

bool TextLexiconLines::Next(TextLexiconLine& line) {
  if (rest_.empty()) return false;
  const size_t nl = rest_.find('\n');
  const std::string_view text = rest_.substr(0, nl);
  rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
  line.number = ++number_;
  const size_t tab = text.find('\t');
  line.hasTab = tab != std::string_view::npos;
  line.word = text.substr(0, tab);
  line.tagPart = line.hasTab ? text.substr(tab + 1) : std::string_view();
  return true;
}

void ResolveTagNames(std::string_view tagPart, const Symbols& tagset,
                     std::vector<std::string>& names, std::vector<int>& ids) {
  Tokenize(tagPart, names, "\t");
  ids.clear();
  for (const std::string& name : names) {
    const int id = tagset.getId(name);
    if (id != -1) ids.push_back(id);
  }
}

namespace {

std::string Counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

void LexiconProblems::Line(const TextLexiconLine& line) {
  if (line.hasTab && line.tagPart.ends_with('\r')) ++carriageReturns_;
}

void LexiconProblems::NoTags(std::string_view word, std::string_view tagPart) {
  if (++wordsWithoutTags_ <= kShown) shown_.emplace_back(word, tagPart);
}

void LexiconProblems::ReportCarriageReturns(std::string_view path) const {
  if (carriageReturns_ == 0) return;
  ErrorStream() << "WARNING: lexicon \"" << path << "\" has "
                << Counted(carriageReturns_, "line", "lines")
                << " ending in a carriage return, which stays in the last tag name of the line: "
                   "convert the file with dos2unix or tr -d '\\r'\n";
}

void LexiconProblems::ReportWordsWithoutTags(std::string_view path,
                                             std::string_view outcome) const {
  if (wordsWithoutTags_ == 0) return;
  std::string words;
  std::vector<std::string> names;
  for (const auto& [word, tagPart] : shown_) {
    if (!words.empty()) words += ", ";
    words += '"';
    words += Printable(word);
    words += "\" (";
    Tokenize(tagPart, names, "\t");
    for (size_t k = 0; k < names.size(); ++k) {
      if (k > 0) words += ' ';
      words += Printable(names[k]);
    }
    words += names.empty() ? "no tag names)" : ")";
  }
  if (wordsWithoutTags_ > shown_.size()) {
    words += " and " + std::to_string(wordsWithoutTags_ - shown_.size()) + " more";
  }
  ErrorStream() << "WARNING: lexicon \"" << path << "\" has "
                << Counted(wordsWithoutTags_, "word", "words") << " without a tag of the model, "
                << outcome << ": " << words << "\n";
}

void ReportLineWithoutTab(int line, std::string_view path) {
  ErrorStream() << "ERROR: line " << line << " of \"" << path << "\" has no tab\n";
}

Lexicon::Lexicon() : words("words") { words.add("<eps>", 0); }

bool Lexicon::Load(const std::string& path) {
  tagLists.resize(2);
  loaded = false;
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string data;
  if (file.get() < 0 || !ReadWholeFile(file.get(), data)) {
    ErrorStream() << "ERROR: could not open " << path << " in Lexicon::Load()" << std::endl;
    return false;
  }

  // One entry per line at most: sized once, the tables are never rehashed on the way.
  const size_t lineCount = static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
  words.stringToId.reserve(lineCount + 1);
  words.idToString.reserve(lineCount + 1);
  wordTagList.reserve(lineCount);
  // Lines with the same tag part share one list, keyed by the raw bytes of the part.
  std::unordered_map<std::string_view, int> listOfTagPart;
  std::vector<std::string> names;
  LexiconProblems problems;
  TextLexiconLines lines(data);
  TextLexiconLine line;
  while (lines.Next(line)) {
    if (!line.hasTab) {
      ReportLineWithoutTab(line.number, path);
      return false;
    }
    problems.Line(line);
    // A repeated word keeps the id of its first line (handing it a fresh id would give it
    // the id of the next new word); its list becomes that of its last line. The word
    // "<eps>" is the table's id 0, and has its list there like any word.
    const std::string word(line.word);
    int id = words.getId(word);
    if (id < 0) id = words.add(word);
    auto [it, added] = listOfTagPart.try_emplace(line.tagPart, static_cast<int>(tagLists.size()));
    wordTagList[id] = it->second;
    if (!added) continue;
    std::vector<int> ids;
    ResolveTagNames(line.tagPart, *tagset, names, ids);
    tagLists.push_back(std::move(ids));
  }

  tagLists[0] = {0};
  tagLists[1].clear();
  for (const auto& [name, tag] : *tagset) {
    if (tag != 0) tagLists[1].push_back(tag);
  }
  // Ascending, as without a lexicon and as the binary lexicon, so that ties between tags
  // break the same way in all three.
  std::sort(tagLists[1].begin(), tagLists[1].end());
  ReportProblems(listOfTagPart, problems, path);
  loaded = true;
  return true;
}

void Lexicon::ReportProblems(const std::unordered_map<std::string_view, int>& listOfTagPart,
                             LexiconProblems& problems, std::string_view path) const {
  problems.ReportCarriageReturns(path);
  std::vector<std::string_view> tagPartOfList(tagLists.size());
  bool empty = false;
  for (const auto& [part, list] : listOfTagPart) {
    tagPartOfList[static_cast<size_t>(list)] = part;
    empty = empty || tagLists[static_cast<size_t>(list)].empty();
  }
  if (!empty) return;
  // In the order of the words' ids, which is that of their first lines.
  int first = -1;
  for (size_t id = 0; id < words.size(); ++id) {
    const auto it = wordTagList.find(static_cast<int>(id));
    if (it == wordTagList.end() || !tagLists[static_cast<size_t>(it->second)].empty()) continue;
    if (first < 0) first = static_cast<int>(id);
    problems.NoTags(words.getString(static_cast<int>(id)),
                    tagPartOfList[static_cast<size_t>(it->second)]);
  }
  ErrorStream() << "WARNING: inconsistancy between word/tag lexicon and model, word no " << first
                << " has no tags => treat as unknown word\n";
  problems.ReportWordsWithoutTags(path, "given every tag");
}

bool Lexicon::GetTagsForWord(const std::string& word, std::vector<int>& tags) const {
  return GetTagsForWord(words.getId(word), tags);
}

bool Lexicon::GetTagsForWord(int wordId, std::vector<int>& tags) const {
  if (!loaded) {
    ErrorStream() << "ERROR: Lexicon::GetTagsForWord(" << words.getString(wordId)
              << ") called on empty lexicon" << std::endl;
    return false;
  }
  if (wordId == -1) {
    tags = tagLists[1];
    return true;
  }
  auto it = wordTagList.find(wordId);
  if (it == wordTagList.end()) {
    tags = tagLists[1];
    return true;
  }
  // A word left without a tag of the model (told at load) takes every tag.
  const std::vector<int>& list = tagLists[it->second];
  tags = list.empty() ? tagLists[1] : list;
  return true;
}

}  // namespace tarsel
