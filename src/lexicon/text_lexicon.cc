#include "lexicon/text_lexicon.h"

#include <algorithm>
#include <fcntl.h>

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
    const int id = tagset.GetId(name);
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

void LexiconProblems::ReportCarriageReturns(std::string_view path, Status& status) const {
  if (carriageReturns_ == 0) return;
  status.Warn("WARNING: lexicon \"" + std::string(path) + "\" has " +
              Counted(carriageReturns_, "line", "lines") +
              " ending in a carriage return, which stays in the last tag name of the line: "
              "convert the file with dos2unix or tr -d '\\r'");
}

void LexiconProblems::ReportWordsWithoutTags(std::string_view path, std::string_view outcome,
                                             Status& status) const {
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
  status.Warn("WARNING: lexicon \"" + std::string(path) + "\" has " +
              Counted(wordsWithoutTags_, "word", "words") + " without a tag of the model, " +
              std::string(outcome) + ": " + words);
}

std::string LineWithoutTabError(int line, std::string_view path) {
  return "ERROR: line " + std::to_string(line) + " of \"" + std::string(path) + "\" has no tab";
}

TextLexicon::TextLexicon() : words_("words") { words_.Add("<eps>", 0); }

Status TextLexicon::Load(const std::string& path, const Symbols& tagset,
                         std::unique_ptr<TextLexicon>& lexicon) {
  lexicon.reset(new TextLexicon());
  Status status = lexicon->Read(path, tagset);
  if (!status.Ok()) lexicon.reset();
  return status;
}

Status TextLexicon::Read(const std::string& path, const Symbols& tagset) {
  tagLists_.resize(2);
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string data;
  if (file.Get() < 0 || !ReadWholeFile(file.Get(), data)) {
    // Worded as it has always been, the reader named by its old name.
    return Status::Error("ERROR: could not open " + path + " in Lexicon::Load()");
  }

  // One entry per line at most: sized once, the tables are never rehashed on the way.
  const size_t lineCount = static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
  words_.stringToId.reserve(lineCount + 1);
  words_.idToString.reserve(lineCount + 1);
  wordTagList_.reserve(lineCount);
  // Lines with the same tag part share one list, keyed by the raw bytes of the part.
  std::unordered_map<std::string_view, int> listOfTagPart;
  std::vector<std::string> names;
  LexiconProblems problems;
  TextLexiconLines lines(data);
  TextLexiconLine line;
  while (lines.Next(line)) {
    if (!line.hasTab) return Status::Error(LineWithoutTabError(line.number, path));
    problems.Line(line);
    // A repeated word keeps the id of its first line (handing it a fresh id would give it
    // the id of the next new word); its list becomes that of its last line. The word
    // "<eps>" is the table's id 0, and has its list there like any word.
    const std::string word(line.word);
    int id = words_.GetId(word);
    if (id < 0) id = words_.Add(word);
    auto [it, added] = listOfTagPart.try_emplace(line.tagPart, static_cast<int>(tagLists_.size()));
    wordTagList_[id] = it->second;
    if (!added) continue;
    std::vector<int> ids;
    ResolveTagNames(line.tagPart, tagset, names, ids);
    tagLists_.push_back(std::move(ids));
  }

  tagLists_[0] = {0};
  tagLists_[1].clear();
  for (const auto& [name, tag] : tagset) {
    if (tag != 0) tagLists_[1].push_back(tag);
  }
  // Ascending, as without a lexicon and as the binary lexicon, so that ties between tags
  // break the same way in all three.
  std::sort(tagLists_[1].begin(), tagLists_[1].end());
  Status status;
  ReportProblems(listOfTagPart, problems, path, status);
  return status;
}

void TextLexicon::ReportProblems(const std::unordered_map<std::string_view, int>& listOfTagPart,
                                 LexiconProblems& problems, std::string_view path,
                                 Status& status) const {
  problems.ReportCarriageReturns(path, status);
  std::vector<std::string_view> tagPartOfList(tagLists_.size());
  bool empty = false;
  for (const auto& [part, list] : listOfTagPart) {
    tagPartOfList[static_cast<size_t>(list)] = part;
    empty = empty || tagLists_[static_cast<size_t>(list)].empty();
  }
  if (!empty) return;
  // In the order of the words' ids, which is that of their first lines.
  int first = -1;
  for (size_t id = 0; id < words_.size(); ++id) {
    const auto it = wordTagList_.find(static_cast<int>(id));
    if (it == wordTagList_.end() || !tagLists_[static_cast<size_t>(it->second)].empty()) continue;
    if (first < 0) first = static_cast<int>(id);
    problems.NoTags(words_.GetString(static_cast<int>(id)),
                    tagPartOfList[static_cast<size_t>(it->second)]);
  }
  status.Warn("WARNING: inconsistancy between word/tag lexicon and model, word no " +
              std::to_string(first) + " has no tags => treat as unknown word");
  problems.ReportWordsWithoutTags(path, "given every tag", status);
}

bool TextLexicon::GetTagsForWord(const std::string& word, std::vector<int>& tags) const {
  return GetTagsForWord(words_.GetId(word), tags);
}

bool TextLexicon::GetTagsForWord(int wordId, std::vector<int>& tags) const {
  auto it = wordId == -1 ? wordTagList_.end() : wordTagList_.find(wordId);
  if (it == wordTagList_.end()) {
    tags = tagLists_[1];
    return true;
  }
  // A word left without a tag of the model (told at load) takes every tag.
  const std::vector<int>& list = tagLists_[it->second];
  tags = list.empty() ? tagLists_[1] : list;
  return true;
}

}  // namespace tarsel
