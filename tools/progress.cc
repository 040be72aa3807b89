#include "progress.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/standard_streams.h"
#include "tool_paths.h"

namespace tarsel::tools {

namespace {

using Clock = std::chrono::steady_clock;

// Updates a second: enough to see it move, few enough to cost nothing.
constexpr double kTerminalInterval = 0.25;
constexpr double kLinesInterval = 1.0;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Duration(double seconds) {
  if (seconds < 60) return Format("%.0f s", seconds);
  if (seconds < 3600) return Format("%.0f min", seconds / 60);
  return Format("%.1f h", seconds / 3600);
}

}  // namespace

Progress::Mode Progress::Choose(std::optional<bool> wanted, bool sharesTerminal) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  if (wanted.has_value()) {
    if (!*wanted) return Mode::kOff;
    return terminal ? Mode::kTerminal : Mode::kLines;
  }
  if (!terminal) return Mode::kOff;
  if (sharesTerminal && isatty(STDOUT_FILENO) == 1) {
    struct stat out {}, err {};
    if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
        out.st_rdev == err.st_rdev) {
      return Mode::kOff;
    }
  }
  return Mode::kTerminal;
}

Progress::Progress(Mode mode, std::string lead, uint64_t total, bool conllu)
    : mode_(mode), lead_(std::move(lead)), total_(total), conllu_(conllu),
      start_(Clock::now()), lastShown_(start_) {}

void Progress::Read(std::string_view line) {
  if (mode_ == Mode::kOff) return;
  Feed(line);
  Feed("\n");
}

void Progress::Start() {
  if (started_) return;
  // The clock starts with the input, not with the loading before it.
  started_ = true;
  start_ = lastShown_ = Clock::now();
}

void Progress::ReadText(size_t bytes) {
  if (mode_ == Mode::kOff) return;
  Start();
  bytes_ += bytes;
  ShowSoon();
}

void Progress::Tagged(size_t sentences, size_t words) {
  if (mode_ == Mode::kOff) return;
  taggedSentences_.fetch_add(sentences, std::memory_order_relaxed);
  taggedWords_.fetch_add(words, std::memory_order_relaxed);
}

void Progress::Feed(std::string_view bytes) {
  if (mode_ == Mode::kOff) return;
  Start();
  for (const char c : bytes) {
    if (c == '\n') {
      EndLine();
      continue;
    }
    if (lineStart_) {
      lineStart_ = false;
      comment_ = c == '#';
      inId_ = idDigits_ = true;
    }
    ++lineLength_;
    // A CoNLL-U word's ID is a number; "3-4" and "8.1" are no words of their own.
    if (inId_) {
      if (c == '\t') {
        inId_ = false;
      } else if (c < '0' || c > '9') {
        idDigits_ = false;
      }
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      inToken_ = false;
    } else if (!inToken_) {
      inToken_ = true;
      if (!conllu_) ++tokens_;
    }
  }
  bytes_ += bytes.size();
  ShowSoon();
}

void Progress::ShowSoon() {
  const Clock::time_point now = Clock::now();
  const double interval = mode_ == Mode::kTerminal ? kTerminalInterval : kLinesInterval;
  if (Seconds(now - lastShown_) >= interval) {
    lastShown_ = now;
    Show(false);
  }
}

void Progress::EndLine() {
  if (conllu_) {
    if (lineLength_ == 0) {
      sentences_ += sentenceOpen_ ? 1 : 0;
      sentenceOpen_ = false;
    } else if (!comment_) {
      tokens_ += idDigits_ ? 1 : 0;
      sentenceOpen_ = true;
    }
  } else if (lineLength_ > 0) {
    ++sentences_;
  }
  lineStart_ = true;
  comment_ = inToken_ = false;
  lineLength_ = 0;
}

void Progress::Show(bool last) {
  const double elapsed = Seconds(Clock::now() - start_);
  const uint64_t sentences = sentences_ + taggedSentences_.load(std::memory_order_relaxed);
  const uint64_t tokens = tokens_ + taggedWords_.load(std::memory_order_relaxed);
  const double rate = elapsed > 0 ? static_cast<double>(tokens) / elapsed : 0.0;
  std::string line = lead_ + ": " + std::to_string(sentences) + " sentences, " +
                     std::to_string(tokens) + " tokens";
  if (last) line += " in " + Format("%.1f s", elapsed);
  line += ", " + Format("%.0f", rate) + " tokens/s";
  if (!last && total_ > 0 && bytes_ > 0) {
    const double share = std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(total_));
    line += ", " + Format("%.1f%%", 100.0 * share);
    if (share > 0) line += ", " + Duration(elapsed * (1.0 - share) / share) + " left";
  }
  std::string out;
  if (mode_ == Mode::kTerminal) {
    // Spaces over what the last update left longer.
    out = "\r" + line + std::string(shown_ > line.size() ? shown_ - line.size() : 0, ' ');
    shown_ = line.size();
    if (last) out += "\n";
  } else {
    out = line + "\n";
  }
  WriteWaiting(STDERR_FILENO, out);
}

void Progress::Finish() {
  if (mode_ == Mode::kOff || finished_) return;
  finished_ = true;
  if (!lineStart_) EndLine();
  if (conllu_ && sentenceOpen_) {
    ++sentences_;
    sentenceOpen_ = false;
  }
  Show(true);
}

void Progress::Break() {
  if (mode_ == Mode::kTerminal && shown_ > 0 && !finished_) WriteWaiting(STDERR_FILENO, "\n");
  shown_ = 0;
}

uint64_t BytesLeft(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= info.st_size) return 0;
  return static_cast<uint64_t>(info.st_size - at);
}

uint64_t InputSize(const std::string& path) {
  if (IsStandardStream(path)) return BytesLeft(STDIN_FILENO);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

WatchedInput::int_type WatchedInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::streamsize got =
      source_.sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (got <= 0) return traits_type::eof();
  progress_.Feed(std::string_view(buffer_.data(), static_cast<size_t>(got)));
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace tarsel::tools
