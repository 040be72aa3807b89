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
  virtual void score(FeatureRows& rows, size_t row, double* scores) = 0;
};

// The scoring pipeline over one store of features: the text model's table and weights
// (TextStore) or a binary model's mapped slots and records (MappedStore), which give each
// stage the same calls. A token's lookups go through the stages in passes, so that their
// cache misses overlap instead of following one another:
//   1. expand each string (TemplatePlan) and ask for its home slot (prefetchSlot);
//   2. ask for the key the home slot names (prefetchKey);
//   3. probe for each entry (find), which asks for its records;
//   4. add the entries' weights in template order (add).
// Word templates' entries are found per word: those of the rows in reach are kept in a ring
// for the sentence at hand, and come from the words met lately (TokenEntries) or from the
// token's own lookups. The other templates' strings are expanded two tokens ahead and their
// keys asked for one token ahead, when no expansion can print a message.
template <class Store>
class StoreScorer final : public TokenScorer {
 public:
  using Entry = typename Store::Entry;

  // `plan` must outlive the scorer; `wordTable`: keep recent words' entries (6 MB of
  // address space, touched only as words are met).
  StoreScorer(const ScoringPlan& plan, const Store& store, bool wordTable)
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
    scratch_.assign(store.labelCount(), 0.0f);
    words_.reset(wordTable && store.packable() ? perWord : 0);
  }

  void score(FeatureRows& rows, size_t row, double* scores) override;

 private:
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
    bool holds(uint64_t g, size_t r) const { return generation == g && row == r; }
  };
  // Which row of the sentence a place of the ring holds, and for which reset of the rows.
  struct RingRow {
    uint64_t generation = 0;
    size_t row = 0;
  };
  static constexpr size_t kOthersMask = 3;
  static constexpr long kWordsAhead = 3;

  // Stage 1 for the string from `start` to the end of `keys`.
  Lookup makeLookup(const KeyBuffer& keys, size_t start, uint32_t hash, Entry* into) const {
    const uint32_t home = store_.home(hash);
    store_.prefetchSlot(home);
    return {&keys, start, keys.size() - start, home, hash, into};
  }
  [[gnu::always_inline]] void prefetchKeys(const Lookup* lookups, size_t count) const {
    for (size_t k = 0; k < count; ++k) {
      store_.prefetchKey(lookups[k].hash, lookups[k].home, lookups[k].length);
    }
  }
  void expandOthers(FeatureRows& rows, size_t row) {
    OtherLookups& others = others_[row & kOthersMask];
    others.generation = rows.generation();
    others.row = row;
    others.keys.clear();
    others.lookups.clear();
    for (size_t u : plan_.others) {
      const size_t start = others.keys.size();
      uint32_t hash = 0;
      plan_.plans[plan_.unigrams[u]].append(rows, row, others.keys, hash);
      others.lookups.push_back(makeLookup(others.keys, start, hash, nullptr));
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
void StoreScorer<Store>::score(FeatureRows& rows, size_t row, double* scores) {
  const size_t n = store_.labelCount();
  std::fill(scores, scores + n, 0.0);
  if (store_.scoresNothing()) return;
  const ScoringPlan& plan = plan_;
  const TemplatePlan* plans = plan.plans.data();
  const size_t unigramCount = plan.unigrams.size();
  const size_t perWord = plan.wordTemplates.size();
  const long at = static_cast<long>(row);
  const long rowCount = static_cast<long>(rows.size());
  const uint64_t generation = rows.generation();
  Entry* entries = entries_.data();
  Lookup* lookups = lookups_.data();
  size_t count = 0;
  size_t fillCount = 0;
  keys_.clear();
  const auto expand = [&](const TemplatePlan& tpl, size_t target, bool reading, Entry* into) {
    *into = Entry{};
    const size_t start = keys_.size();
    uint32_t hash = 0;
    if (reading) {
      tpl.appendReading(rows, target, keys_, hash);
    } else {
      tpl.append(rows, target, keys_, hash);
    }
    lookups[count++] = makeLookup(keys_, start, hash, into);
  };
  // The words' table set of the row kWordsAhead rows past those in reach, and the entries
  // of the row just past them, whose set was asked for kWordsAhead - 1 tokens ago: both
  // are in cache when their row's turn comes.
  if (const long ahead = at + plan.highestWordRow + kWordsAhead; ahead < rowCount) {
    words_.prefetchSet(FeatureHash(rows.token(static_cast<size_t>(ahead))));
  }
  if (const long next = at + plan.highestWordRow + 1; next < rowCount) {
    const size_t target = static_cast<size_t>(next);
    words_.prefetchEntries(rows.token(target), rows.hashedColumn(target, 0).hash);
  }
  // Stage 1 for the word templates of the rows that came into reach, unless their word
  // was met lately.
  for (int r : plan.wordRows) {
    const long i = at + r;
    if (i < 0 || i >= rowCount) continue;
    const size_t target = static_cast<size_t>(i);
    const size_t place = target & ringMask_;
    RingRow& ringRow = ringRows_[place];
    if (ringRow.generation == generation && ringRow.row == target) continue;
    ringRow = {generation, target};
    Entry* into = ringEntries_.data() + place * perWord;
    if (const PackedEntry* kept = words_.find(rows.token(target), rows.hashedColumn(target, 0).hash)) {
      for (size_t j = 0; j < perWord; ++j) {
        into[j] = store_.unpack(kept[j]);
        store_.prefetchEntry(into[j]);
      }
      continue;
    }
    fills_[fillCount++] = target;
    for (size_t j = 0; j < perWord; ++j) {
      expand(plans[plan.unigrams[plan.wordTemplates[j]]], target, true, into + j);
    }
  }
  // Stage 1 for the other templates, and for word templates whose row lies outside the
  // sentence here. Ahead of their turn: the strings of the token after next, and stage 2
  // for the next token's.
  const int* wordIndex = plan.wordIndex.data();
  const int* wordRow = plan.wordRow.data();
  const bool inside = at + plan.lowestWordRow >= 0 && at + plan.highestWordRow < rowCount;
  if (plan.quietOthers && row + 1 < rows.size()) {
    if (row + 2 < rows.size()) expandOthers(rows, row + 2);
    const OtherLookups& next = others_[(row + 1) & kOthersMask];
    if (next.holds(generation, row + 1)) prefetchKeys(next.lookups.data(), next.lookups.size());
  }
  OtherLookups& mine = others_[row & kOthersMask];
  if (inside && plan.quietOthers) {
    if (!mine.holds(generation, row)) expandOthers(rows, row);
    for (size_t k = 0; k < plan.others.size(); ++k) {
      Lookup lookup = mine.lookups[k];
      lookup.into = entries + plan.others[k];
      *lookup.into = Entry{};
      lookups[count++] = lookup;
    }
  } else {
    for (const ScoringPlan::Expansion& e : plan.perToken) {
      if (e.unigram < 0) {
        // Expanded for its message only.
        const size_t start = keys_.size();
        uint32_t hash = 0;
        plans[e.plan].append(rows, row, keys_, hash);
        keys_.truncate(start);
        continue;
      }
      const size_t u = static_cast<size_t>(e.unigram);
      const long i = at + wordRow[u];
      if (wordIndex[u] >= 0 && i >= 0 && i < rowCount) continue;
      expand(plans[e.plan], row, false, entries + u);
    }
  }
  mine.generation = 0;
  // Stages 2 and 3.
  prefetchKeys(lookups, count);
  for (size_t k = 0; k < count; ++k) {
    const Lookup& lookup = lookups[k];
    store_.find(lookup.keys->view(lookup.start, lookup.length), lookup.hash, lookup.home,
                *lookup.into);
  }
  for (size_t f = 0; f < fillCount; ++f) {
    const size_t target = fills_[f];
    if (PackedEntry* kept = words_.keep(rows.token(target), rows.hashedColumn(target, 0).hash)) {
      const Entry* found = ringEntries_.data() + (target & ringMask_) * perWord;
      for (size_t j = 0; j < perWord; ++j) kept[j] = store_.pack(found[j]);
    }
  }
  // Each word template's entry from the ring, at the place of the row it reads; then stage 4.
  const Entry* ring = ringEntries_.data();
  const size_t* wordTemplates = plan.wordTemplates.data();
  for (size_t j = 0; j < perWord; ++j) {
    const size_t u = wordTemplates[j];
    const long i = at + wordRow[u];
    if (inside || (i >= 0 && i < rowCount)) {
      entries[u] = ring[(static_cast<size_t>(i) & ringMask_) * perWord + j];
    }
  }
  store_.add(entries, unigramCount, scratch_.data(), scores);
}

}  // namespace tarsel
