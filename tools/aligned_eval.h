#pragma once

// The scoring of the CoNLL 2018 UD shared task for systems that segment raw text themselves:
// the gold and system files hold the same characters (whitespace aside), cut into tokens,
// words and sentences in their own ways, and are compared on those characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/corpus_reader.h"

namespace tarsel::tools {

// A CoNLL-U file as the scoring sees it: its characters, and where its tokens, words and
// sentences lie in them. Forms and tags point into the file's text.
struct AlignedText {
  struct Token {
    size_t begin = 0, end = 0;  // bytes of `chars`
    size_t firstWord = 0, words = 0;
    bool multiword = false;  // a range line ("3-4") and its words
    std::string_view form;   // as written, whitespace included
    size_t line = 0;         // of the file, from 1
  };
  struct Word {
    std::string_view form, tag;
  };
  struct Sentence {
    size_t begin = 0, end = 0;  // bytes of `chars`
  };

  std::string name;   // for messages: the path, or "standard input"
  std::string chars;  // the tokens' FORMs, in order, without whitespace (Unicode's Zs)
  std::vector<Token> tokens;
  std::vector<Word> words;
  std::vector<Sentence> sentences;  // those with at least one token
};

// Reads CoNLL-U `text`, which must outlive `out`. A token is a word line outside any range,
// or a range line; empty nodes and comments are left out. False with `error` set
// ("malformed line N in "NAME": ...") on a line that is not CoNLL-U: not ten tab-separated
// fields, an ID that is not one, words out of order, a range that does not start at the next
// word, starts inside another or is left open at the sentence's end, an empty FORM.
bool ReadAlignedText(std::string_view text, std::string name, corpus::TagColumn column,
                     AlignedText& out, std::string& error);

// Units of one kind: how many each file has and how many of the system's match the gold ones.
// precision = correct / system, recall = correct / gold, F1 = 2 correct / (gold + system).
struct AlignedCounts {
  size_t gold = 0, system = 0, correct = 0;
};

struct AlignedScores {
  AlignedCounts tokens;     // the same span of characters
  AlignedCounts sentences;  // the same span of characters
  AlignedCounts words;      // aligned
  AlignedCounts tags;       // aligned, with the same tag
};

// Scores `system` against `gold`. Tokens and sentences match when their spans are equal.
// The words of two tokens with equal spans, neither a multiword token, align one to one;
// where a multiword token overlaps tokens of the other file, the words of all the tokens that
// overlap there align by the longest common subsequence of their forms, compared without
// case. False with `error` set when the characters differ (naming the first difference) or a
// stretch to align that way is too large.
bool ScoreAligned(const AlignedText& gold, const AlignedText& system, AlignedScores& scores,
                  std::string& error);

}  // namespace tarsel::tools
