#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "tagging/line_watcher.h"

namespace tarsel::tools {

// A progress line on standard error for long work: sentences and tokens done, the rate and,
// when the input's size is known, the share done and the time left. At most a few updates a
// second; the last one, with the totals, ends with a newline.
class Progress : public LineWatcher {
 public:
  enum class Mode {
    kOff,
    kTerminal,  // one line rewritten in place ("\r")
    kLines,     // full lines, for a standard error that is not a terminal
  };
  // --progress (true) or --no-progress (false); without either, on when standard error is a
  // terminal, and for tagging (`sharesTerminal`) only when standard output is not that
  // terminal too, which the tags would scramble.
  static Mode Choose(std::optional<bool> wanted, bool sharesTerminal = false);

  // `lead` opens each line ("tag", "reading \"corpus.txt\""); `total` is the bytes to read,
  // 0 when not known. `conllu`: what Feed() counts is CoNLL-U, not one sentence a line.
  Progress(Mode mode, std::string lead, uint64_t total, bool conllu = false);

  // One sentence a line, as the tagger reads it.
  void Read(std::string_view line) override;
  // Raw text: its bytes as read, the sentences and words the tokenizer made of it as they
  // are tagged (by any thread).
  void ReadText(size_t bytes) override;
  void Tagged(size_t sentences, size_t words) override;
  // Bytes of a corpus, in order, in pieces cut anywhere.
  void Feed(std::string_view bytes);
  // The line with the totals; nothing after it.
  void Finish();
  // Ends a line being rewritten on the terminal, so that a message starts on its own line.
  void Break();

 private:
  void EndLine();
  void Start();
  // Shows the counts if the last update is old enough.
  void ShowSoon();
  void Show(bool last);

  Mode mode_;
  std::string lead_;
  uint64_t total_;
  bool conllu_;
  uint64_t bytes_ = 0, sentences_ = 0, tokens_ = 0;
  std::atomic<uint64_t> taggedSentences_ = 0, taggedWords_ = 0;  // raw text's
  // Where Feed() is within a line.
  bool lineStart_ = true, comment_ = false, inToken_ = false, sentenceOpen_ = false;
  bool inId_ = false, idDigits_ = false;  // in a CoNLL-U line's first field; all digits
  size_t lineLength_ = 0;
  size_t shown_ = 0;  // characters of the line on the terminal now
  bool finished_ = false, started_ = false;
  std::chrono::steady_clock::time_point start_, lastShown_;
};

// --progress and --no-progress, declared among a subcommand's options.
struct ProgressFlags {
  bool on = false, off = false;
  void Declare(Options& options) {
    options.Flag({"--progress"}, on);
    options.Flag({"--no-progress"}, off);
  }
  // What was asked for; --no-progress wins over --progress, quiet being the safe side.
  std::optional<bool> Wanted() const {
    if (off) return false;
    if (on) return true;
    return std::nullopt;
  }
};

// The bytes from `fd`'s offset to the end of a regular file; 0 for anything else.
uint64_t BytesLeft(int fd);
// The size of the regular file `path`; 0 for standard input ("-") unless it is a regular
// file, and for anything else.
uint64_t InputSize(const std::string& path);

// Reads `source` for a stream, telling `progress` of every byte that goes by.
class WatchedInput : public std::streambuf {
 public:
  WatchedInput(std::streambuf& source, Progress& progress)
      : source_(source), progress_(progress), buffer_(size_t{1} << 16) {}

 protected:
  int_type underflow() override;

 private:
  std::streambuf& source_;
  Progress& progress_;
  std::vector<char> buffer_;
};

}  // namespace tarsel::tools
