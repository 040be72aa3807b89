#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/feature_hash.h"
#include "common/feature_rows.h"
#include "model/scoring_plan.h"
#include "model/template_plan.h"
#include "model/token_entries.h"

namespace tarsel {

// The per-call side of scoring: what changes while a sentence is tagged. A loaded model
// is only read, so any number of scorers, one per thread, may score with one model.
class TokenScorer {
 public:
  virtual ~TokenScorer() = default;
  // Writes the N emission scores of row `row` of `rows` to scores[0, N): for each label, the
  // sum in template order of the weights of the unigram features found there.
  virtual void Score(FeatureRows& rows, size_t row, double* scores) = 0;
  // The same, with `sums` (N floats) also given the scores as CRF++ adds them for its
  // probabilities: each label's weights added one by one in float, in template order.
  virtual void Score(FeatureRows& rows, size_t row, double* scores, float* sums) = 0;
};

// The scoring pipeline over one store of features: the text model's table and weights
// (TextStore) or a binary model's mapped slots and records (MappedStore), which give each
// stage the same calls. A token's lookups go through the stages in passes, so that their
// cache misses overlap instead of following one another:
//   1. expand each string (TemplatePlan) and ask for its home slot (PrefetchSlot);
//   2. ask for the key the home slot names (PrefetchKey);
//   3. probe for each entry (find), which asks for its records;
//   4. add the entries' weights in template order (add).
// Word templates' entries are found per word: those of the rows in reach are kept in a ring
// for the sentence at hand, and come from the words met lately (TokenEntries) or from the
// token's own lookups. The other templates' strings are expanded two tokens ahead and their
// keys asked for one token ahead (no expansion over feature rows prints).
//
// Every helper here and in the stores and the words' table that only prefetches is inlined
// by force ([[gnu::always_inline]]): g++ takes a function that only reads and prefetches
// for one without effects and drops the calls to it, prefetches and all.
template <class Store>
class StoreScorer final : public TokenScorer {
 public:
  using Entry = typename Store::Entry;

  // `plan` must outlive the scorer. The recent words' table takes 6 MB of address space,
  // touched only as words are met.
  StoreScorer(const ScoringPlan& plan, const Store& store)
      : plan_(plan), store_(store) {
    size_t ring = 1;
    while (ring < static_cast<size_t>(plan.highestWordRow - plan.lowestWordRow + 1)) ring *= 2;
    const size_t perWord = plan.wordTemplates.size();
    ringMask_ = ring - 1;
    ringRows_.assign(ring, RingRow{});
    ringEntries_.assign(ring * perWord, Entry{});
    entries_.assign(plan.unigrams.size(), Entry{});
    lookups_.resize(plan.unigrams.size() + plan.wordRows.size() * perWord);
    fills_.resize(plan.wordRows.size());
    scratch_.assign(store.LabelCount(), 0.0f);
    words_.Reset(store.Packable() ? perWord : 0);
  }

  void Score(FeatureRows& rows, size_t row, double* scores) override {
    ScoreWith(rows, row, scores, nullptr);
  }
  void Score(FeatureRows& rows, size_t row, double* scores, float* sums) override {
    ScoreWith(rows, row, scores, sums);
  }

 private:
  void ScoreWith(FeatureRows& rows, size_t row, double* scores, float* sums);

  // Where one feature string lies in a key buffer, its home slot, and the entry the probe
  // fills in.
  struct Lookup {
    const KeyBuffer* keys;
    size_t start;
    size_t length;
    uint32_t home;
    uint32_t hash;
    Entry* into;
  };
  // The strings of the other templates at one row, expanded ahead of their token.
  struct OtherLookups {
    uint64_t generation = 0;  // 0: holds nothing
    size_t row = 0;
    KeyBuffer keys;
    std::vector<Lookup> lookups;
    bool Holds(uint64_t g, size_t r) const { return generation == g && row == r; }
  };
  // Which row of the sentence a place of the ring holds, and for which reset of the rows.
  struct RingRow {
    uint64_t generation = 0;
    size_t row = 0;
  };
  static constexpr size_t kOthersMask = 3;
  static constexpr long kWordsAhead = 3;

  // The token being scored: its row, the sentence's number of rows, the rows' reset; the
  // lookups made so far and the rows whose words are to be kept.
  struct Token {
    long row;
    long rows;
    uint64_t generation;
    size_t lookups;
    size_t fills;
    // Whether every row the word templates read lies in the sentence.
    bool Inside(const ScoringPlan& plan) const {
      return row + plan.lowestWordRow >= 0 && row + plan.highestWordRow < rows;
    }
  };
  void PrefetchWordsAhead(FeatureRows& rows, const Token& token);
  void ExpandWords(FeatureRows& rows, Token& token);
  void ExpandOthers(FeatureRows& rows, Token& token);
  void KeepWords(FeatureRows& rows, const Token& token);
  void GatherWords(const Token& token);

  // Stage 1 for the string from `start` to the end of `keys`.
  Lookup MakeLookup(const KeyBuffer& keys, size_t start, uint32_t hash, Entry* into) const {
    const uint32_t home = store_.Home(hash);
    store_.PrefetchSlot(home);
    return {&keys, start, keys.size() - start, home, hash, into};
  }
  [[gnu::always_inline]] void PrefetchKeys(const Lookup* lookups, size_t count) const {
    for (size_t k = 0; k < count; ++k) {
      store_.PrefetchKey(lookups[k].hash, lookups[k].home, lookups[k].length);
    }
  }
  // Stage 1 for the string of `tpl` at row `target` (read directly when `reading`), whose
  // entry goes to `into`.
  void Expand(const TemplatePlan& tpl, FeatureRows& rows, size_t target, bool reading,
              Entry* into, Token& token) {
    *into = Entry{};
    const size_t start = keys_.size();
    uint32_t hash = 0;
    if (reading) {
      tpl.AppendReading(rows, target, keys_, hash);
    } else {
      tpl.Append(rows, target, keys_, hash);
    }
    lookups_[token.lookups++] = MakeLookup(keys_, start, hash, into);
  }
  void ExpandOthersAhead(FeatureRows& rows, size_t row) {
    OtherLookups& others = others_[row & kOthersMask];
    others.generation = rows.Generation();
    others.row = row;
    others.keys.Clear();
    others.lookups.clear();
    for (size_t u : plan_.others) {
      const size_t start = others.keys.size();
      uint32_t hash = 0;
      plan_.plans[plan_.unigrams[u]].Append(rows, row, others.keys, hash);
      others.lookups.push_back(MakeLookup(others.keys, start, hash, nullptr));
    }
  }

  const ScoringPlan& plan_;
  const Store store_;
  // The word templates' entries of the rows in reach, a row at place row & ringMask_.
  size_t ringMask_ = 0;
  std::vector<RingRow> ringRows_;
  std::vector<Entry> ringEntries_;
  TokenEntries words_;
  OtherLookups others_[kOthersMask + 1];
  // One token's: its entry for each unigram template (empty where none is found), its
  // lookups and the rows whose words it looks up; the bytes of its strings.
  std::vector<Entry> entries_;
  std::vector<Lookup> lookups_;
  std::vector<size_t> fills_;
  KeyBuffer keys_;
  std::vector<float> scratch_;  // N floats for the store's adding
};

template <class Store>
void StoreScorer<Store>::ScoreWith(FeatureRows& rows, size_t row, double* scores, float* sums) {
  std::fill(scores, scores + store_.LabelCount(), 0.0);
  if (sums != nullptr) std::fill(sums, sums + store_.LabelCount(), 0.0f);
  if (store_.ScoresNothing()) return;
  keys_.Clear();
  Token token{static_cast<long>(row), static_cast<long>(rows.size()), rows.Generation(), 0, 0};
  PrefetchWordsAhead(rows, token);
  ExpandWords(rows, token);
  ExpandOthers(rows, token);
  // Stages 2 and 3.
  PrefetchKeys(lookups_.data(), token.lookups);
  for (size_t k = 0; k < token.lookups; ++k) {
    const Lookup& lookup = lookups_[k];
    store_.Find(lookup.keys->View(lookup.start, lookup.length), lookup.hash, lookup.home,
                *lookup.into);
  }
  KeepWords(rows, token);
  GatherWords(token);
  // Before add, which may reorder the entries.
  if (sums != nullptr) store_.AddFloats(entries_.data(), entries_.size(), scratch_.data(), sums);
  store_.Add(entries_.data(), entries_.size(), scratch_.data(), scores);
}

// The words' table set of the row kWordsAhead rows past those in reach, and the entries of
// the row just past them, whose set was asked for kWordsAhead - 1 tokens ago: both are in
// cache when their row's turn comes.
template <class Store>
[[gnu::always_inline]] inline void StoreScorer<Store>::PrefetchWordsAhead(FeatureRows& rows,
                                                                          const Token& token) {
  if (const long ahead = token.row + plan_.highestWordRow + kWordsAhead; ahead < token.rows) {
    words_.PrefetchSet(FeatureHash(rows.Token(static_cast<size_t>(ahead))));
  }
  if (const long next = token.row + plan_.highestWordRow + 1; next < token.rows) {
    const size_t target = static_cast<size_t>(next);
    words_.PrefetchEntries(rows.Token(target), rows.ColumnAt(target, 0).hash);
  }
}

// Stage 1 for the word templates of the rows that came into reach, unless their word was
// met lately.
template <class Store>
[[gnu::always_inline]] inline void StoreScorer<Store>::ExpandWords(FeatureRows& rows,
                                                                   Token& token) {
  const size_t perWord = plan_.wordTemplates.size();
  for (int r : plan_.wordRows) {
    const long i = token.row + r;
    if (i < 0 || i >= token.rows) continue;
    const size_t target = static_cast<size_t>(i);
    const size_t place = target & ringMask_;
    RingRow& ringRow = ringRows_[place];
    if (ringRow.generation == token.generation && ringRow.row == target) continue;
    ringRow = {token.generation, target};
    Entry* into = ringEntries_.data() + place * perWord;
    const uint32_t hash = rows.ColumnAt(target, 0).hash;
    if (const PackedEntry* kept = words_.Find(rows.Token(target), hash)) {
      for (size_t j = 0; j < perWord; ++j) {
        into[j] = store_.Unpack(kept[j]);
        store_.PrefetchEntry(into[j]);
      }
      continue;
    }
    fills_[token.fills++] = target;
    for (size_t j = 0; j < perWord; ++j) {
      Expand(plan_.plans[plan_.unigrams[plan_.wordTemplates[j]]], rows, target, true, into + j,
             token);
    }
  }
}

// Stage 1 for the other templates, and for word templates whose row lies outside the
// sentence here. Ahead of their turn: the strings of the token after next, and stage 2 for
// the next token's.
template <class Store>
[[gnu::always_inline]] inline void StoreScorer<Store>::ExpandOthers(FeatureRows& rows,
                                                                    Token& token) {
  const ScoringPlan& plan = plan_;
  const size_t row = static_cast<size_t>(token.row);
  if (row + 1 < rows.size()) {
    if (row + 2 < rows.size()) ExpandOthersAhead(rows, row + 2);
    const OtherLookups& next = others_[(row + 1) & kOthersMask];
    if (next.Holds(token.generation, row + 1)) {
      PrefetchKeys(next.lookups.data(), next.lookups.size());
    }
  }
  OtherLookups& mine = others_[row & kOthersMask];
  if (token.Inside(plan)) {
    if (!mine.Holds(token.generation, row)) ExpandOthersAhead(rows, row);
    for (size_t k = 0; k < plan.others.size(); ++k) {
      Lookup lookup = mine.lookups[k];
      lookup.into = &entries_[plan.others[k]];
      *lookup.into = Entry{};
      lookups_[token.lookups++] = lookup;
    }
  } else {
    for (size_t u = 0; u < plan.unigrams.size(); ++u) {
      const long i = token.row + plan.wordRow[u];
      if (plan.wordIndex[u] >= 0 && i >= 0 && i < token.rows) continue;
      Expand(plan.plans[plan.unigrams[u]], rows, row, false, &entries_[u], token);
    }
  }
  mine.generation = 0;
}

// The entries just found for words not met lately, kept for the words' next turn.
template <class Store>
[[gnu::always_inline]] inline void StoreScorer<Store>::KeepWords(FeatureRows& rows,
                                                                 const Token& token) {
  const size_t perWord = plan_.wordTemplates.size();
  for (size_t f = 0; f < token.fills; ++f) {
    const size_t target = fills_[f];
    if (PackedEntry* kept = words_.Keep(rows.Token(target), rows.ColumnAt(target, 0).hash)) {
      const Entry* found = ringEntries_.data() + (target & ringMask_) * perWord;
      for (size_t j = 0; j < perWord; ++j) kept[j] = store_.Pack(found[j]);
    }
  }
}

// Each word template's entry from the ring, at the place of the row it reads.
template <class Store>
[[gnu::always_inline]] inline void StoreScorer<Store>::GatherWords(const Token& token) {
  const size_t perWord = plan_.wordTemplates.size();
  const bool inside = token.Inside(plan_);
  const Entry* ring = ringEntries_.data();
  Entry* entries = entries_.data();
  for (size_t j = 0; j < perWord; ++j) {
    const size_t u = plan_.wordTemplates[j];
    const long i = token.row + plan_.wordRow[u];
    if (inside || (i >= 0 && i < token.rows)) {
      entries[u] = ring[(static_cast<size_t>(i) & ringMask_) * perWord + j];
    }
  }
}

}  // namespace tarsel
