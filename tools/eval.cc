// rer_udarod-tool eval GOLD TAGGED: how well TAGGED (the tagger's output) matches GOLD, token by
// token, with per-tag figures, the most frequent confusions and, given a lexicon or a training
// corpus, the accuracy on the words it does not hold. With --aligned, the scores of a system
// that segmented raw text itself (aligned_eval.h).

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "aligned_eval.h"
#include "atomic_file.h"
#include "common/file_descriptor.h"
#include "corpus/corpus_file.h"
#include "lexicon/binary_lexicon.h"
#include "lexicon/binary_lexicon_file.h"
#include "lexicon/text_lexicon.h"
#include "options.h"
#include "plot_files.h"
#include "plots.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

using corpus::CorpusFile;
using corpus::CorpusFormat;
using corpus::CorpusReader;
using corpus::FormatForPath;
using corpus::TagColumn;
using corpus::TaggedSentence;

// Scores one tagged corpus against another and prints the figures as text or JSON. EvalMain turns
// the arguments into Settings, loads the known words if a source is given, and lets FileComparison
// pull one sentence at a time from each file. CountSentence adds each pair that lines up to a
// single Counts, which the printers and the plot then read. Figures are printed only after both
// files were compared to their end, so a mismatch leaves an error and no partial table. With
// --aligned, EvalAligned takes over: it holds both files in memory and shares only the reading and
// formatting helpers.
constexpr std::string_view kName = "eval";
// Limits the list in both the text and the JSON output; the plot takes the full matrix instead.
constexpr size_t kConfusionsShown = 10;

struct Settings {
  std::string goldPath, taggedPath;
  // Unset means that the file name decides. ParseArguments also needs to tell "not given" from
  // "given", because --aligned refuses an explicit format.
  std::optional<CorpusFormat> goldFormat;
  std::optional<CorpusFormat> taggedFormat;
  TagColumn column = TagColumn::kUpos;  // the tag of CoNLL-U files
  // Empty stands for no source of known words; the printers then leave out the figures on known
  // and unknown words.
  std::string knownPath;  // a lexicon or a corpus, by `knownIsCorpus`
  bool knownIsCorpus = false;
  bool json = false;
  std::string plotPath;  // --plot: the confusion heat map, as SVG
  bool aligned = false;  // --aligned: two CoNLL-U files segmented apart
  bool help = false;     // -h or --help, for the help in place of the figures
};

// A correct token raises all three numbers of its tag. A wrong one raises `gold` of one tag and
// `tagged` of another, so `correct` never exceeds either of the other two.
struct TagCounts {
  size_t gold = 0, tagged = 0, correct = 0;
};

// Running totals over all sentence pairs. Each token is either in `correct` or in one entry of
// `confusions`, so these add up to `tokens`; the `gold` numbers of all tags also add up to
// `tokens`, and so do the `tagged` ones.
struct Counts {
  size_t tokens = 0, correct = 0;
  size_t sentences = 0, correctSentences = 0;
  size_t unknown = 0, unknownCorrect = 0;
  std::map<std::string, TagCounts, std::less<>> tags;  // bytewise by name
  // Holds unequal pairs only; matches are counted in `tags`.
  std::map<std::pair<std::string, std::string>, size_t> confusions;  // (gold, tagged)
};

// Fills `settings`; false after a usage error's message, if it has one.
bool ParseArguments(std::span<char* const> args, Settings& settings) {
  Options options;
  options.Flag({"--json"}, settings.json);
  options.Flag({"--aligned"}, settings.aligned);
  options.Format(settings.goldFormat);
  options.Format(settings.taggedFormat, {"--tagged-format"});
  options.Column({"--column"}, settings.column);
  // Makes the handler for both options. They share `knownPath`, so a second source is refused
  // whichever option names it. `isCorpus` is captured by value because the outer call has returned
  // by the time the handler runs.
  auto known = [&](bool isCorpus) {
    return [&settings, &options, isCorpus](std::string_view path) {
      if (!settings.knownPath.empty()) return options.Fail("give one of --known and --train, once");
      settings.knownPath = path;
      settings.knownIsCorpus = isCorpus;
      return true;
    };
  };
  options.Value({"--known"}, known(false));
  options.Value({"--train"}, known(true));
  options.Value({"--plot"}, [&](std::string_view path) {
    settings.plotPath = path;
    // An empty path cannot be accepted here, since EvalMain reads an empty `plotPath` as no plot
    // wanted.
    return !path.empty() || options.Wants("an SVG file to write");
  });
  std::vector<std::string> paths;
  if (!options.Parse(args, paths)) {
    // A request for help also ends the parse with false; this flag lets EvalMain tell it from a
    // usage error.
    settings.help = options.HelpAsked();
    return false;
  }
  if (paths.size() != 2) return false;
  // Options that the aligned mode would not use are refused rather than ignored. This also means
  // EvalMain can branch to EvalAligned before it looks at the plot or the known words.
  if (settings.aligned && (!settings.knownPath.empty() || !settings.plotPath.empty() ||
                           settings.goldFormat || settings.taggedFormat)) {
    return options.Fail("--aligned reads two CoNLL-U files and takes only --column and --json");
  }
  settings.goldPath = paths[0];
  settings.taggedPath = paths[1];
  return true;
}

// The words of a binary lexicon whose bytes are `bytes`, read from the table.
bool ReadBinaryLexiconWords(const std::string& path, const std::string& bytes,
                            std::unordered_set<std::string>& words) {
  Mapping mapping;
  // The mapping gets a pointer into `bytes`, not a copy, so the caller's string must stay
  // unchanged while `lexicon` is in use. The words put into the set are strings of their own and
  // outlive both.
  mapping.Borrow(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::unique_ptr<BinaryLexicon> lexicon;
  const Status status = BinaryLexicon::Read(path, nullptr, FileDescriptor(), std::move(mapping),
                                            lexicon);
  if (!Tell(status)) return false;
  for (const BinaryLexicon::Entry& entry : lexicon->Entries()) words.emplace(entry.word);
  return true;
}

// The words of a lexicon: those of the binary form's table, or those before the first tab
// of each line of the text form.
bool ReadLexiconWords(const std::string& path, std::unordered_set<std::string>& words) {
  std::string text;
  if (!ReadInput(path, text)) {
    std::cerr << "ERROR: could not read lexicon \"" << path << "\": " << std::strerror(errno)
              << "\n";
    return false;
  }
  // The content decides the form, not the file name. The size test comes first because the magic
  // number takes four bytes; a shorter file, even an empty one, is read as text.
  if (text.size() >= 4 &&
      ReadLE32(reinterpret_cast<const unsigned char*>(text.data())) == kBinaryLexiconMagic) {
    return ReadBinaryLexiconWords(path, text, words);
  }
  TextLexiconLines lines(text);
  TextLexiconLine line;
  while (lines.Next(line)) {
    // One line without a tab fails the whole load. Words of earlier lines are already in the set
    // by then, so a caller must not use it after false.
    if (!line.hasTab) {
      std::cerr << LineWithoutTabError(line.number, path) << "\n";
      return false;
    }
    words.emplace(line.word);
  }
  return true;
}

// Collects the distinct words of a corpus and ignores its tags, which is why no tag column is
// passed. The format comes from the name alone; the format options apply to GOLD and TAGGED.
bool ReadCorpusWords(const std::string& path, std::unordered_set<std::string>& words) {
  CorpusFile corpus;
  if (!corpus.Open(path, FormatForPath(path))) return false;
  TaggedSentence sentence;
  // Declared outside the loop because the loop stops both at the end and on an error, and the test
  // below must tell them apart.
  CorpusReader::Result result;
  while ((result = corpus.Next(sentence)) == CorpusReader::Result::kSentence) {
    for (const std::string& word : sentence.words) words.insert(word);
  }
  if (result == CorpusReader::Result::kError) {
    std::cerr << "ERROR: " << corpus.Error() << "\n";
    return false;
  }
  return true;
}

// Adds one sentence pair to the totals. It indexes `tagged.tags` by GOLD's positions, so both
// sentences must have the same number of tokens; Count makes sure of that by calling Aligned
// first.
void CountSentence(const TaggedSentence& gold, const TaggedSentence& tagged,
                    const std::unordered_set<std::string>* known, Counts& counts) {
  bool allCorrect = true;
  for (size_t i = 0; i < gold.words.size(); ++i) {
    const std::string& want = gold.tags[i];
    const std::string& got = tagged.tags[i];
    const bool correct = want == got;
    ++counts.tokens;
    counts.correct += correct ? 1 : 0;
    allCorrect = allCorrect && correct;
    // Indexing creates missing entries, so a tag that occurs only in TAGGED still gets a row, with
    // `gold` 0. For gold DET tagged PRON, DET gains one `gold`, PRON one `tagged`, and the pair
    // (DET, PRON) one confusion.
    ++counts.tags[want].gold;
    ++counts.tags[got].tagged;
    if (correct) {
      ++counts.tags[want].correct;
    } else {
      ++counts.confusions[{want, got}];
    }
    // A null `known` turns these figures off, while an empty set makes each token unknown. The
    // lookup is by exact bytes, so "The" is unknown if the set holds just "the".
    if (known != nullptr && known->count(gold.words[i]) == 0) {
      ++counts.unknown;
      counts.unknownCorrect += correct ? 1 : 0;
    }
  }
  ++counts.sentences;
  counts.correctSentences += allCorrect ? 1 : 0;
}

// GOLD and TAGGED read in step. A word/tag GOLD lines up line by line with TAGGED; a CoNLL-U
// GOLD sentence by sentence with the lines of a word/tag TAGGED, or with the sentences of a
// CoNLL-U one. Each step that fails says why, once, and returns false.
class FileComparison {
 public:
  // Members are initialised in the order of their declaration, whatever the order here.
  // `bySentence_` and `taggedBySentence_` read the two formats, so the formats must stay declared
  // before them.
  explicit FileComparison(const Settings& settings)
      : goldFormat_(settings.goldFormat ? *settings.goldFormat
                                        : FormatForPath(settings.goldPath)),
        taggedFormat_(settings.taggedFormat ? *settings.taggedFormat
                                            : FormatForPath(settings.taggedPath)),
        bySentence_(goldFormat_ == CorpusFormat::kConllu),
        taggedBySentence_(taggedFormat_ == CorpusFormat::kConllu),
        g_("\"" + settings.goldPath + "\""),
        t_("\"" + settings.taggedPath + "\"") {}

  bool Open(const Settings& settings) {
    // A word/tag GOLD is placed by line number, empty lines included, and a count of CoNLL-U
    // sentences has no such lines to match. The opposite mix is accepted.
    if (taggedBySentence_ && !bySentence_) {
      std::cerr << "ERROR: a CoNLL-U TAGGED (\"" << settings.taggedPath
                << "\") is compared with a CoNLL-U GOLD only\n";
      return false;
    }
    // If GOLD fails to open, TAGGED is not tried, which keeps it to one message.
    return gold_.Open(settings.goldPath, goldFormat_, settings.column) &&
           tagged_.Open(settings.taggedPath, taggedFormat_, settings.column);
  }

  // Counts every pair of sentences; false on a misaligned or malformed line.
  bool Count(const std::unordered_set<std::string>* known, Counts& counts);

 private:
  // Where GOLD is at position `n`: its line n, or its sentence n.
  std::string GoldUnit(size_t n) const {
    return (bySentence_ ? "sentence " : "line ") + std::to_string(n);
  }
  std::string GoldAt(size_t n) const { return GoldUnit(n) + " of " + g_; }
  std::string TaggedUnit(size_t n) const {
    return (taggedBySentence_ ? "sentence " : "line ") + std::to_string(n);
  }
  // Reports in TAGGED's units and returns false in all cases, so that callers can return its
  // result directly.
  bool Misaligned(size_t line, const std::string& reason) const {
    std::cerr << "ERROR: " << g_ << " and " << t_ << " do not line up at " << TaggedUnit(line)
              << " of " << t_ << ": " << reason << "\n";
    return false;
  }
  // A count of 0 means that the side has no sentence at this position, such as an empty line
  // facing a sentence of 4 tokens.
  bool Tokens(size_t position, size_t inGold, size_t inTagged) const {
    return Misaligned(position, std::to_string(inGold) + " tokens in " + GoldAt(position) +
                                    ", " + std::to_string(inTagged) + " in " + t_);
  }
  bool Aligned(const TaggedSentence& gold, const TaggedSentence& tagged, size_t goldPosition,
               size_t taggedPosition) const;
  bool Ended(const TaggedSentence* gold, const TaggedSentence* tagged, size_t goldPosition,
             size_t taggedPosition) const;

  const CorpusFormat goldFormat_, taggedFormat_;
  const bool bySentence_, taggedBySentence_;
  const std::string g_, t_;  // the paths, quoted
  CorpusFile gold_, tagged_;
};

// Reads one sentence from each side per round, GOLD first, so an error in GOLD is the one reported
// when both are bad. It leaves the loop through Ended or a failure; `counts` then holds the pairs
// up to that point.
bool FileComparison::Count(const std::unordered_set<std::string>* known, Counts& counts) {
  TaggedSentence goldSentence, taggedSentence;
  size_t goldSentences = 0;
  size_t taggedSentences = 0;
  while (true) {
    const CorpusReader::Result fromGold = gold_.Next(goldSentence);
    if (fromGold == CorpusReader::Result::kError) {
      std::cerr << "ERROR: " << gold_.Error() << "\n";
      return false;
    }
    const CorpusReader::Result fromTagged = tagged_.Next(taggedSentence);
    if (fromTagged == CorpusReader::Result::kError) {
      std::cerr << "ERROR: " << tagged_.Error() << "\n";
      return false;
    }
    const bool goldHas = fromGold == CorpusReader::Result::kSentence;
    const bool taggedHas = fromTagged == CorpusReader::Result::kSentence;
    // Counted only when a sentence was read, so at the end of a file the number is that of its
    // last sentence.
    if (goldHas) ++goldSentences;
    if (taggedHas) ++taggedSentences;
    // Positions: GOLD's line (or sentence number) and TAGGED's line, or how far each went.
    const size_t goldPosition = bySentence_ ? goldSentences : gold_.Line();
    const size_t taggedPosition = taggedBySentence_ ? taggedSentences : tagged_.Line();
    if (!goldHas || !taggedHas) {
      return Ended(goldHas ? &goldSentence : nullptr, taggedHas ? &taggedSentence : nullptr,
                   goldPosition, taggedPosition);
    }
    // Must come before the counting, which relies on equal lengths.
    if (!Aligned(goldSentence, taggedSentence, goldPosition, taggedPosition)) return false;
    CountSentence(goldSentence, taggedSentence, known, counts);
  }
}

// Two sentences read at once: the same tokens at the same place.
bool FileComparison::Aligned(const TaggedSentence& gold, const TaggedSentence& tagged,
                             size_t goldPosition, size_t taggedPosition) const {
  if (goldPosition < taggedPosition) return Tokens(goldPosition, gold.words.size(), 0);
  if (taggedPosition < goldPosition) return Tokens(taggedPosition, 0, tagged.words.size());
  if (gold.words.size() != tagged.words.size()) {
    return Tokens(goldPosition, gold.words.size(), tagged.words.size());
  }
  // Words must agree byte for byte; tags are not looked at, as their differences are what gets
  // measured.
  for (size_t i = 0; i < gold.words.size(); ++i) {
    if (gold.words[i] != tagged.words[i]) {
      return Misaligned(goldPosition, "token " + std::to_string(i + 1) + " is \"" +
                                          gold.words[i] + "\" in " + GoldAt(goldPosition) +
                                          ", \"" + tagged.words[i] + "\" in " + t_);
    }
  }
  return true;
}

// One file or both ended (a file that goes on gives its sentence): whether they ended
// together.
bool FileComparison::Ended(const TaggedSentence* gold, const TaggedSentence* tagged,
                           size_t goldPosition, size_t taggedPosition) const {
  if (gold != nullptr) {
    if (goldPosition <= taggedPosition) return Tokens(goldPosition, gold->words.size(), 0);
    return Misaligned(taggedPosition + 1, t_ + " ends after " + TaggedUnit(taggedPosition));
  }
  if (tagged != nullptr) {
    if (taggedPosition <= goldPosition) return Tokens(taggedPosition, 0, tagged->words.size());
    return Misaligned(goldPosition + 1, g_ + " ends after " + GoldUnit(goldPosition));
  }
  // Both ended: trailing empty lines must match too, so that the line counts agree.
  if (!bySentence_ && goldPosition != taggedPosition) {
    const size_t shorter = std::min(goldPosition, taggedPosition);
    return Misaligned(shorter + 1, (goldPosition < taggedPosition ? g_ : t_) +
                                       " ends after line " + std::to_string(shorter));
  }
  return true;
}

// Reads both files in step and counts; false after one message on a misaligned or malformed
// line.
bool CompareFiles(const Settings& settings, const std::unordered_set<std::string>* known,
                   Counts& counts) {
  FileComparison comparison(settings);
  return comparison.Open(settings) && comparison.Count(known, counts);
}

// Formats a share as a percentage without the sign: 2 of 3 with 3 digits gives "66.667". An empty
// string means there is no figure because `whole` is 0; JsonNumber and OrDash turn that into null
// or a dash.
std::string Percent(size_t part, size_t whole, int digits) {
  if (whole == 0) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, 100.0 * static_cast<double>(part) /
                                                       static_cast<double>(whole));
  return buffer;
}

// With 3 correct, 4 gold and 5 tagged this is 6 / 9, or "66.67", the same as from precision 60 and
// recall 75. Working from the counts avoids a division by zero when precision or recall has no
// figure.
std::string F1(const TagCounts& c) {
  // F1 = 2 tp / (gold + tagged): the harmonic mean of precision and recall.
  return Percent(2 * c.correct, c.gold + c.tagged, 2);
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below. As unsigned values they are copied unchanged, so UTF-8 text stays as it
    // is.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// JSON has no empty number, so a missing figure becomes null and the key stays present.
std::string JsonNumber(const std::string& figure) { return figure.empty() ? "null" : figure; }

// Copies the map into a vector, because a map cannot be reordered by its values. The sort has to
// be stable to keep the map's order among equal counts, which also decides who takes the last
// place shown.
std::vector<std::pair<std::pair<std::string, std::string>, size_t>> TopConfusions(
    const Counts& counts) {
  std::vector<std::pair<std::pair<std::string, std::string>, size_t>> top(counts.confusions.begin(),
                                                                          counts.confusions.end());
  // Most frequent first; ties by gold tag, then tagged tag, bytewise (the map's order).
  std::stable_sort(top.begin(), top.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > kConfusionsShown) top.resize(kConfusionsShown);
  return top;
}

// Builds one object on a single line. Shares are percentages, as in the text output, with null
// where there is nothing to divide by.
void PrintJson(const Settings& settings, const Counts& counts) {
  std::string out = "{\"tokens\":" + std::to_string(counts.tokens) +
                    ",\"correct\":" + std::to_string(counts.correct) +
                    ",\"accuracy\":" + JsonNumber(Percent(counts.correct, counts.tokens, 3)) +
                    ",\"sentences\":" + std::to_string(counts.sentences) +
                    ",\"correct_sentences\":" + std::to_string(counts.correctSentences) +
                    ",\"sentence_accuracy\":" +
                    JsonNumber(Percent(counts.correctSentences, counts.sentences, 3));
  if (!settings.knownPath.empty()) {
    // Known words are what remains after the unknown ones. Of 100 tokens with 90 correct, 20
    // unknown with 12 correct leave 80 known with 78 correct, or 97.500. Unknown tokens are also
    // part of the totals, so the subtraction cannot go below zero.
    const size_t known = counts.tokens - counts.unknown;
    const size_t knownCorrect = counts.correct - counts.unknownCorrect;
    out += ",\"known_from\":" + JsonString(settings.knownPath) +
           ",\"unknown_words\":{\"tokens\":" + std::to_string(counts.unknown) +
           ",\"correct\":" + std::to_string(counts.unknownCorrect) +
           ",\"accuracy\":" + JsonNumber(Percent(counts.unknownCorrect, counts.unknown, 3)) +
           "},\"known_words\":{\"tokens\":" + std::to_string(known) +
           ",\"correct\":" + std::to_string(knownCorrect) +
           ",\"accuracy\":" + JsonNumber(Percent(knownCorrect, known, 3)) + "}";
  }
  out += ",\"tags\":[";
  bool first = true;
  for (const auto& [tag, c] : counts.tags) {
    out += (first ? "" : ",");
    first = false;
    out += "{\"tag\":" + JsonString(tag) + ",\"gold\":" + std::to_string(c.gold) +
           ",\"tagged\":" + std::to_string(c.tagged) + ",\"correct\":" + std::to_string(c.correct) +
           ",\"precision\":" + JsonNumber(Percent(c.correct, c.tagged, 2)) +
           ",\"recall\":" + JsonNumber(Percent(c.correct, c.gold, 2)) +
           ",\"f1\":" + JsonNumber(F1(c)) + "}";
  }
  out += "],\"confusions\":[";
  first = true;
  for (const auto& [pair, count] : TopConfusions(counts)) {
    out += (first ? "" : ",");
    first = false;
    out += "{\"gold\":" + JsonString(pair.first) + ",\"tagged\":" + JsonString(pair.second) +
           ",\"count\":" + std::to_string(count) + "}";
  }
  out += "]}\n";
  std::cout << out;
}

std::string Padded(std::string_view s, size_t width, bool right) {
  // The comparison guards an unsigned subtraction that would wrap round for a longer text. Such a
  // text is returned whole, never cut. Width is counted in bytes.
  const std::string fill(s.size() < width ? width - s.size() : 0, ' ');
  return right ? fill + std::string(s) : std::string(s) + fill;
}

// The suffix goes on real figures only, so a missing one prints as "-" and not "-%".
std::string OrDash(const std::string& figure, std::string_view suffix) {
  return figure.empty() ? "-" : figure + std::string(suffix);
}

void PrintText(const Settings& settings, const Counts& counts) {
  // These two accuracies need no dash: EvalMain has already refused a comparison without tokens,
  // and one token implies one sentence.
  std::string out = "tokens: " + std::to_string(counts.tokens) +
                    ", correct: " + std::to_string(counts.correct) +
                    ", accuracy: " + Percent(counts.correct, counts.tokens, 3) + "%\n" +
                    "sentences: " + std::to_string(counts.sentences) +
                    ", correct: " + std::to_string(counts.correctSentences) +
                    ", accuracy: " + Percent(counts.correctSentences, counts.sentences, 3) + "%\n";
  if (!settings.knownPath.empty()) {
    const size_t known = counts.tokens - counts.unknown;
    const size_t knownCorrect = counts.correct - counts.unknownCorrect;
    const std::string from = "\"" + settings.knownPath + "\"";
    out += "words not in " + from + ": " + std::to_string(counts.unknown) +
           " tokens, correct: " + std::to_string(counts.unknownCorrect) +
           ", accuracy: " + OrDash(Percent(counts.unknownCorrect, counts.unknown, 3), "%") + "\n";
    out += "words in " + from + ": " + std::to_string(known) +
           " tokens, correct: " + std::to_string(knownCorrect) +
           ", accuracy: " + OrDash(Percent(knownCorrect, known, 3), "%") + "\n";
  }
  // Starts at the length of the heading "tag", and `countWidth` at that of "gold", so that short
  // values do not shift the headings.
  size_t width = 3;
  for (const auto& entry : counts.tags) width = std::max(width, entry.first.size());
  size_t countWidth = 4;
  for (const auto& entry : counts.tags) {
    countWidth = std::max(countWidth, std::to_string(entry.second.gold).size());
  }
  out += "\n" + Padded("tag", width, false) + "  " + Padded("gold", countWidth, true) +
         "  precision   recall       F1\n";
  for (const auto& [tag, c] : counts.tags) {
    out += Padded(tag, width, false) + "  " + Padded(std::to_string(c.gold), countWidth, true) +
           "  " + Padded(OrDash(Percent(c.correct, c.tagged, 2), "%"), 9, true) + "  " +
           Padded(OrDash(Percent(c.correct, c.gold, 2), "%"), 7, true) + "  " +
           Padded(OrDash(F1(c), "%"), 7, true) + "\n";
  }
  const auto top = TopConfusions(counts);
  out += "\nmost frequent confusions (gold, tagged, tokens):\n";
  if (top.empty()) out += "none\n";
  for (const auto& [pair, count] : top) {
    // One width fits both tags, since CountSentence enters the gold and the tagged tag of each
    // token in `tags`.
    out += Padded(pair.first, width, false) + "  " + Padded(pair.second, width, false) + "  " +
           std::to_string(count) + "\n";
  }
  std::cout << out;
}

// The counts as a full matrix over every tag seen, in the tables' order.
Confusion ConfusionOf(const Counts& counts) {
  Confusion confusion;
  // The keys are views of the names held in `counts.tags`, which does not change while this
  // function runs.
  std::map<std::string_view, size_t> index;
  for (const auto& entry : counts.tags) {
    index.emplace(entry.first, confusion.tags.size());
    confusion.tags.push_back(entry.first);
  }
  const size_t n = confusion.tags.size();
  confusion.counts.assign(n, std::vector<size_t>(n, 0));
  // Rows are gold tags and columns tagged ones. The correct tokens fill the diagonal and the
  // confusions the other cells; the two never meet, as a confusion has two different tags. Both of
  // its tags have an index already, so the lookups below add no entry.
  for (const auto& [tag, c] : counts.tags) confusion.counts[index[tag]][index[tag]] = c.correct;
  for (const auto& [pair, count] : counts.confusions) {
    confusion.counts[index[pair.first]][index[pair.second]] = count;
  }
  confusion.tokens = counts.tokens;
  confusion.correct = counts.correct;
  return confusion;
}

// One file of --aligned, all of it in `text`, which `out` points into; false after a message.
bool ReadAligned(const std::string& path, TagColumn column, std::string& text,
                  AlignedText& out) {
  const bool standard = IsStandardStream(path);
  // Standard input is checked before it is read, and messages then name it in words instead of by
  // its path.
  if (standard && !Tell(CheckStandardInput())) return false;
  if (!ReadInput(path, text)) {
    std::cerr << "ERROR: could not read " << (standard ? "standard input" : "\"" + path + "\"")
              << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::string error;
  if (!ReadAlignedText(text, standard ? "standard input" : path, column, out, error)) {
    std::cerr << "ERROR: " << error << "\n";
    return false;
  }
  return true;
}

void PrintAligned(const Settings& settings, const AlignedScores& scores) {
  const std::string tag = settings.column == TagColumn::kXpos ? "XPOS" : "UPOS";
  // The order here is the order of output in both forms. The rows hold pointers into `scores`, so
  // no counts are copied.
  const std::pair<std::string, const AlignedCounts*> rows[] = {
      {"tokens", &scores.tokens},
      {"sentences", &scores.sentences},
      {"words", &scores.words},
      {tag, &scores.tags}};
  const auto precision = [](const AlignedCounts& c) { return Percent(c.correct, c.system, 2); };
  const auto recall = [](const AlignedCounts& c) { return Percent(c.correct, c.gold, 2); };
  const auto f = [](const AlignedCounts& c) {
    return Percent(2 * c.correct, c.gold + c.system, 2);
  };
  std::string out;
  if (settings.json) {
    for (const auto& [name, c] : rows) {
      std::string key = name;
      // The JSON keys are in lower case, so "UPOS" becomes "upos". The names are plain ASCII,
      // which lets a char go to tolower as it is.
      std::transform(key.begin(), key.end(), key.begin(),
                     [](char ch) { return static_cast<char>(std::tolower(ch)); });
      // An empty `out` marks the first row, which opens the object; later rows start with a comma.
      out += (out.empty() ? "{" : ",") + JsonString(key) +
             ":{\"gold\":" + std::to_string(c->gold) + ",\"system\":" + std::to_string(c->system) +
             ",\"correct\":" + std::to_string(c->correct) +
             ",\"precision\":" + JsonNumber(precision(*c)) +
             ",\"recall\":" + JsonNumber(recall(*c)) + ",\"f1\":" + JsonNumber(f(*c)) + "}";
    }
    std::cout << out << "}\n";
    return;
  }
  // "correct" is the longest heading of the three count columns and sets their least width; larger
  // counts widen all three alike.
  size_t width = std::string_view("correct").size();
  for (const auto& row : rows) width = std::max(width, std::to_string(row.second->system).size());
  width = std::max(width, std::to_string(scores.words.gold).size());
  width = std::max(width, std::to_string(scores.tokens.gold).size());
  // The longest metric name, so the first column needs no measuring.
  const size_t nameWidth = std::string_view("sentences").size();
  out = Padded("metric", nameWidth, false) + "  " + Padded("gold", width, true) + "  " +
        Padded("system", width, true) + "  " + Padded("correct", width, true) +
        "  precision   recall       F1\n";
  for (const auto& [name, c] : rows) {
    out += Padded(name, nameWidth, false) + "  " + Padded(std::to_string(c->gold), width, true) +
           "  " + Padded(std::to_string(c->system), width, true) + "  " +
           Padded(std::to_string(c->correct), width, true) + "  " +
           Padded(OrDash(precision(*c), "%"), 9, true) + "  " +
           Padded(OrDash(recall(*c), "%"), 7, true) + "  " + Padded(OrDash(f(*c), "%"), 7, true) +
           "\n";
  }
  std::cout << out;
}

// --aligned: GOLD and TAGGED (the system's) read whole, aligned on their characters.
int EvalAligned(const Settings& settings) {
  // The texts are declared before the views that point into them, so they are destroyed after
  // them. They must not be changed until the scores are done.
  std::string goldText, systemText;
  AlignedText gold, system;
  if (!ReadAligned(settings.goldPath, settings.column, goldText, gold) ||
      !ReadAligned(settings.taggedPath, settings.column, systemText, system)) {
    return 1;
  }
  // Without gold words recall would have nothing to divide by. Just GOLD is tested here; a system
  // file without words goes on to the scoring.
  if (gold.words.empty()) {
    std::cerr << "ERROR: \"" << gold.name << "\" holds no tokens to evaluate\n";
    return 1;
  }
  AlignedScores scores;
  std::string error;
  if (!ScoreAligned(gold, system, scores, error)) {
    std::cerr << "ERROR: " << error << "\n";
    return 1;
  }
  PrintAligned(settings, scores);
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace

// Runs the subcommand and returns its exit status: 0 on success, 1 on a failure, or what
// SubcommandUsage gives for help and bad arguments.
int EvalMain(std::span<char* const> args) {
  Settings settings;
  if (!ParseArguments(args, settings)) return SubcommandUsage(kName, settings.help);
  if (!Tell(OneStandardInput({settings.goldPath, settings.taggedPath, settings.knownPath}))) {
    return 1;
  }
  if (settings.aligned) return EvalAligned(settings);
  // The plot path is checked against the inputs before the corpora are read, so an unusable one
  // fails before the long work.
  if (!settings.plotPath.empty() &&
      !Tell(CheckPlotPath(settings.plotPath,
                          {settings.goldPath, settings.taggedPath, settings.knownPath}))) {
    return 1;
  }

  std::unordered_set<std::string> known;
  if (!settings.knownPath.empty()) {
    const bool read = settings.knownIsCorpus ? ReadCorpusWords(settings.knownPath, known)
                                             : ReadLexiconWords(settings.knownPath, known);
    if (!read) return 1;
  }
  Counts counts;
  // The null pointer, not an empty set, says that no source was given. A source without words
  // passes an empty set, and all tokens then count as unknown.
  if (!CompareFiles(settings, settings.knownPath.empty() ? nullptr : &known, counts)) return 1;
  // Two files without a single token can still line up, so this case gets past the comparison and
  // has to be caught before the printers.
  if (counts.tokens == 0) {
    std::cerr << "ERROR: \"" << settings.goldPath << "\" holds no tokens to evaluate\n";
    return 1;
  }
  if (settings.json) {
    PrintJson(settings, counts);
  } else {
    PrintText(settings, counts);
  }
  // The plot comes after the figures, so if writing it fails, the figures have been printed but
  // the status is still 1.
  if (!settings.plotPath.empty() &&
      !Tell(WriteFileAtomically(settings.plotPath, ConfusionSvg(ConfusionOf(counts))))) {
    return 1;
  }
  return FinishStandardOutput() ? 0 : 1;
}

}  // namespace tarsel::tools
