/*
 * Reads lines from a descriptor and hands them to a consumer as units, through one of three loops
 * that the constructor's flags choose between. Each loop asks the consumer whether it is open
 * before it reads, and stops when Take returns false. Next keeps the current line and the line
 * count, which the units and the out-of-memory report both use; for raw text, a unit's start is
 * copied from at_ before Advance moves it.
 */
#include "tagging/input_reader.h"

#include <new>

#include "common/utf8.h"
#include "tokenizer/paragraphs.h"

namespace tarsel {

InputEnd InputReader::Read(int input, UnitConsumer& consumer) {
  InputEnd end;
  LineReader reader(input, [&consumer] { consumer.BeforeRead(); });
  try {
    if (conllu_) {
      ReadConllu(reader, consumer, end);
    } else if (paragraphs_) {
      ReadParagraphs(reader, consumer);
    } else {
      ReadLines(reader, consumer);
    }
  } catch (const std::bad_alloc&) {
    outOfMemoryLine_ = reading_ ? lines_ + 1 : taking_ != 0 ? taking_ : lines_;
    throw;
  }
  end.readError = reader.Error();
  return end;
}

bool InputReader::Next(LineReader& reader) {
  reading_ = true;
  const bool more = reader.Next(line_);
  reading_ = false;
  if (more) ++lines_;
  return more;
}

void InputReader::Advance(const LineReader& reader) {
  const size_t ending = reader.EndedLine() ? 1 : 0;
  at_.bytes += line_.size() + ending;
  if (!codePoints_) return;
  for (size_t k = 0; k < line_.size(); ++at_.codePoints) {
    const size_t length = Utf8Length(line_.substr(k));
    k += length == 0 ? 1 : length;  // a byte that is not UTF-8 counts as one
  }
  at_.codePoints += ending;
}

void InputReader::WatchText() {
  watcher_->ReadText(at_.bytes - watched_);
  watched_ = at_.bytes;
}

void InputReader::ReadLines(LineReader& reader, UnitConsumer& consumer) {
  InputUnit unit;
  while (consumer.Open() && Next(reader)) {
    unit.text = line_;
    unit.firstLine = unit.lastLine = lines_;
    unit.start = at_;
    Advance(reader);
    if (sniff_) {
      notes_ = sniffer_.Look(line_, lines_);
      unit.notes = notes_.Text();
    }
    if (watcher_ != nullptr) {
      if (sniff_) {
        watcher_->Read(line_);
      } else {
        WatchText();
      }
    }
    if (!consumer.Take(unit)) return;
  }
}

// A paragraph is taken when a blank line or the end of input closes it, or once it passes
// kMaxParagraphBytes; its text is its lines joined by their line feeds, as they came.
void InputReader::ReadParagraphs(LineReader& reader, UnitConsumer& consumer) {
  InputUnit unit;
  paragraph_.clear();
  const auto take = [&] {
    if (paragraph_.empty()) return true;
    paragraph_.pop_back();  // the last line's line feed
    unit.text = paragraph_;
    if (watcher_ != nullptr) WatchText();
    taking_ = unit.lastLine;  // not the blank line read after it
    const bool more = consumer.Take(unit);
    taking_ = 0;
    paragraph_.clear();
    return more;
  };
  while (consumer.Open() && Next(reader)) {
    if (IsBlankLine(line_)) {
      Advance(reader);
      if (!take()) return;
      continue;
    }
    if (paragraph_.empty()) {
      unit.firstLine = lines_;
      unit.start = at_;
    }
    unit.lastLine = lines_;
    paragraph_.append(line_);
    paragraph_.push_back('\n');
    Advance(reader);
    // Tested once the whole line is in, so a paragraph can pass the limit by up to that line and
    // its line feed.
    if (paragraph_.size() > kMaxParagraphBytes && !take()) return;
  }
  if (consumer.Open()) take();
  // Blank lines after the last paragraph never reach the call in take, so their bytes are reported
  // here.
  if (watcher_ != nullptr) WatchText();
}

void InputReader::ReadConllu(LineReader& reader, UnitConsumer& consumer, InputEnd& end) {
  ConlluBlocks sentences;
  InputUnit unit;
  const auto take = [&] {
    unit.text = sentences.Text();
    unit.firstLine = sentences.FirstLine();
    unit.lastLine = lines_;
    const bool more = consumer.Take(unit);
    // The unit's text is a view of the sentence, so this must wait until Take returns.
    sentences.Clear();
    return more;
  };
  while (consumer.Open() && Next(reader)) {
    if (watcher_ != nullptr) watcher_->Read(line_);
    const ConlluBlocks::Step step = sentences.Add(line_, reader.EndedLine(), lines_);
    if (step == ConlluBlocks::Step::kError) {
      end.malformed = sentences.Error();
      return;
    }
    if (step == ConlluBlocks::Step::kSentence && !take()) return;
  }
  // A consumer that closed may leave a sentence half read, which Finish could report as ending
  // inside a range.
  if (!consumer.Open()) return;
  const ConlluBlocks::Step last = sentences.Finish(lines_);
  if (last == ConlluBlocks::Step::kError) end.malformed = sentences.Error();
  if (last == ConlluBlocks::Step::kSentence) take();
}

}  // namespace tarsel
