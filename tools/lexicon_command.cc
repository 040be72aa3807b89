// rer_udarod-tool lexicon CORPUS OUT: a text lexicon from a tagged corpus, each word with the
// tags it has there, most frequent first; with --dump, the text form of a binary lexicon.

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "corpus/corpus_file.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon.h"
#include "options.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

using corpus::CorpusFile;
using corpus::CorpusFormat;
using corpus::CorpusReader;
using corpus::FormatForPath;
using corpus::TaggedSentence;

constexpr std::string_view kName = "lexicon";

// A tab or a line break inside a word or a tag would split its lexicon line differently.
bool Writable(std::string_view s) { return s.find_first_of("\t\n\r") == std::string_view::npos; }

// Tag counts per word; the tags of one word are few, so a small vector beats a map.
using WordTags = std::unordered_map<std::string, std::vector<std::pair<std::string, size_t>>>;

// Counts the tags of every word of `corpus` (read from `path`) into `words`, and its tokens;
// false after one message.
bool CountTags(CorpusFile& corpus, const std::string& path, WordTags& words, size_t& tokens) {
  TaggedSentence sentence;
  CorpusReader::Result result;
  while ((result = corpus.Next(sentence)) == CorpusReader::Result::kSentence) {
    for (size_t i = 0; i < sentence.words.size(); ++i) {
      const std::string& word = sentence.words[i];
      const std::string& tag = sentence.tags[i];
      if (!Writable(word) || !Writable(tag)) {
        std::cerr << "ERROR: line " << corpus.Line() << " of \"" << path << "\": token "
                  << i + 1 << " holds a tab or a line break, which a text lexicon cannot hold\n";
        return false;
      }
      auto& tags = words[word];
      auto found = std::find_if(tags.begin(), tags.end(),
                                [&](const auto& entry) { return entry.first == tag; });
      if (found == tags.end()) {
        tags.emplace_back(tag, 1);
      } else {
        ++found->second;
      }
      ++tokens;
    }
  }
  if (result == CorpusReader::Result::kError) {
    std::cerr << "ERROR: " << corpus.Error() << "\n";
    return false;
  }
  return true;
}

// What LexiconText kept.
struct Kept {
  size_t words = 0, pairs = 0;
};

// What a word and its tags must reach to be kept.
struct Thresholds {
  size_t minCount = 1;      // times the tag was seen with the word
  size_t minWordCount = 1;  // times the word was seen
  double minShare = 0;      // the tag's share of the word's tokens
};

// The lexicon's lines, bytewise by word: each word seen `minWordCount` times or more with
// its tags seen `minCount` times or more and in `minShare` of its tokens or more, most
// frequent first (which sorts `words`' lists).
std::string LexiconText(WordTags& words, const Thresholds& keptIf, Kept& kept) {
  std::vector<std::string_view> sorted;
  sorted.reserve(words.size());
  for (const auto& entry : words) sorted.emplace_back(entry.first);
  std::sort(sorted.begin(), sorted.end());  // bytewise: string_view compares as unsigned bytes
  std::string text;
  for (std::string_view word : sorted) {
    auto& tags = words.find(std::string(word))->second;
    // Most frequent first; ties bytewise by tag, so that the file is the same on every run.
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // A rare word's tags are a poor guess at all it may take: such words are left free.
    size_t seen = 0;
    for (const auto& entry : tags) seen += entry.second;
    if (seen < keptIf.minWordCount) continue;
    std::string line(word);
    size_t tagsKept = 0;
    for (const auto& [tag, count] : tags) {
      // A tag of a small share is as often a slip of the annotation as a use to allow.
      if (count < keptIf.minCount ||
          static_cast<double>(count) < keptIf.minShare * static_cast<double>(seen)) {
        continue;
      }
      line += '\t';
      line += tag;
      ++tagsKept;
    }
    if (tagsKept == 0) continue;
    text += line;
    text += '\n';
    ++kept.words;
    kept.pairs += tagsKept;
  }
  return text;
}

// The text form of the binary lexicon at `lexiconPath`, whose tag ids are those of the model
// at `modelPath`: its words bytewise, each with its tags in their stored order. Failed with
// one message; `kept` gets what it holds.
Status DumpText(const std::string& lexiconPath, const std::string& modelPath, std::string& text,
                Kept& kept) {
  std::string loadPath;
  Status status = ModelInputPath(modelPath, loadPath);
  Decoder decoder;
  if (!status.Ok() || !status.Add(decoder.Load(loadPath)).Ok()) return status;
  std::unique_ptr<BinaryLexicon> lexicon;
  if (!status.Add(BinaryLexicon::Load(lexiconPath, &decoder.Tagset(), lexicon)).Ok()) {
    return status;
  }
  // The text form has no line for these: a tab or a line break would split it, a word
  // without a tag there takes every tag.
  auto noTextForm = [&](std::string_view word) {
    return status.Fail("ERROR: binary crf lexicon \"" + lexiconPath + "\": the entry of \"" +
                       std::string(word) + "\" has no text form");
  };
  auto noLabel = [&](std::string_view word, int id) {
    return status.Fail("ERROR: binary crf lexicon \"" + lexiconPath + "\": \"" +
                       std::string(word) + "\" has tag id " + std::to_string(id) +
                       ", which model \"" + modelPath + "\" does not have");
  };
  std::vector<BinaryLexicon::Entry> entries = lexicon->Entries();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.word < b.word; });
  for (const BinaryLexicon::Entry& entry : entries) {
    if (!Writable(entry.word) || entry.tags.empty()) return noTextForm(entry.word);
    std::string line(entry.word);
    for (const unsigned char id : entry.tags) {
      const std::string tag = id == 0 ? std::string() : decoder.Tagset().GetString(id);
      if (tag.empty()) return noLabel(entry.word, id);
      line += '\t';
      line += tag;
    }
    text += line;
    text += '\n';
    ++kept.words;
    kept.pairs += entry.tags.size();
  }
  return status;
}

int DumpMain(const std::vector<std::string>& paths) {
  if (paths.size() != 3) return SubcommandUsage(kName, false);
  const std::string& outPath = paths[2];
  if (!Tell(CheckOutput(outPath, {paths[0], paths[1]}))) return 1;
  std::string text;
  Kept kept;
  if (!Tell(DumpText(paths[0], paths[1], text, kept)) ||
      !Tell(WriteFileAtomically(outPath, text))) {
    return 1;
  }
  ReportStream(outPath) << "wrote \"" << outPath << "\": " << kept.words << " words with "
                        << kept.pairs << " word-tag pairs from \"" << paths[0] << "\"\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace

int LexiconMain(std::span<char* const> args) {
  Thresholds keptIf;
  std::optional<CorpusFormat> format;
  Options options;
  options.Value({"--min-count"}, [&](std::string_view value) {
    return (ParseNumber(value, keptIf.minCount) && keptIf.minCount >= 1) ||
           options.Wants("a whole number of at least 1");
  });
  options.Value({"--min-word-count"}, [&](std::string_view value) {
    return (ParseNumber(value, keptIf.minWordCount) && keptIf.minWordCount >= 1) ||
           options.Wants("a whole number of at least 1");
  });
  std::string shareText;  // as typed, for the report
  options.Value({"--min-share"}, [&](std::string_view value) {
    shareText = value;
    return (ParseNumber(value, keptIf.minShare) && keptIf.minShare >= 0 &&
            keptIf.minShare <= 1) ||
           options.Wants("a number from 0 to 1");
  });
  options.Format(format);
  corpus::TagColumn column = corpus::TagColumn::kUpos;
  options.Column({"--column"}, column);
  bool dump = false;
  options.Flag({"--dump"}, dump);
  std::vector<std::string> paths;
  if (!options.Parse(args, paths)) return SubcommandUsage(kName, options.HelpAsked());
  if (dump) return DumpMain(paths);
  if (paths.size() != 2) return SubcommandUsage(kName, false);
  const std::string& corpusPath = paths[0];
  const std::string& outPath = paths[1];
  if (!Tell(CheckOutput(outPath, {corpusPath}))) return 1;

  CorpusFile corpus;
  if (!corpus.Open(corpusPath, format ? *format : FormatForPath(corpusPath), column)) return 1;
  WordTags words;
  size_t tokens = 0;
  if (!CountTags(corpus, corpusPath, words, tokens)) return 1;
  Kept kept;
  const std::string text = LexiconText(words, keptIf, kept);
  if (!Tell(WriteFileAtomically(outPath, text))) return 1;
  std::ostream& reportOut = ReportStream(outPath);
  reportOut << "wrote \"" << outPath << "\": " << kept.words << " words with " << kept.pairs
            << " word-tag pairs from " << tokens << " tokens (" << words.size() - kept.words
            << " words left out with no tag seen " << keptIf.minCount << " times"
            << (keptIf.minShare > 0 ? " in a share of " + shareText : std::string())
            << (keptIf.minWordCount > 1
                    ? " or seen fewer than " + std::to_string(keptIf.minWordCount) + " times"
                    : std::string())
            << ")\n";
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
