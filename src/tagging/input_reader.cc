#include "tagging/input_reader.h"

#include <new>

namespace tarsel {

InputEnd InputReader::Read(int input, UnitConsumer& consumer) {
  InputEnd end;
  LineReader reader(input, [&consumer] { consumer.BeforeRead(); });
  try {
    if (conllu_) {
      ReadConllu(reader, consumer, end);
    } else {
      ReadLines(reader, consumer);
    }
  } catch (const std::bad_alloc&) {
    outOfMemoryLine_ = reading_ ? lines_ + 1 : lines_;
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

void InputReader::ReadLines(LineReader& reader, UnitConsumer& consumer) {
  InputUnit unit;
  while (consumer.Open() && Next(reader)) {
    unit.text = line_;
    unit.firstLine = unit.lastLine = lines_;
    if (sniff_) {
      notes_ = sniffer_.Look(line_, lines_);
      unit.notes = notes_.Text();
    }
    if (watcher_ != nullptr) watcher_->Read(line_);
    if (!consumer.Take(unit)) return;
  }
}

void InputReader::ReadConllu(LineReader& reader, UnitConsumer& consumer, InputEnd& end) {
  ConlluBlocks sentences;
  InputUnit unit;
  const auto take = [&] {
    unit.text = sentences.Text();
    unit.firstLine = sentences.FirstLine();
    unit.lastLine = lines_;
    const bool more = consumer.Take(unit);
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
  if (!consumer.Open()) return;
  const ConlluBlocks::Step last = sentences.Finish(lines_);
  if (last == ConlluBlocks::Step::kError) end.malformed = sentences.Error();
  if (last == ConlluBlocks::Step::kSentence) take();
}

}  // namespace tarsel
