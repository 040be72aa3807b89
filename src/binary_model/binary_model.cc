#include "binary_model/binary_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unordered_map>

#include "model/weight_rows.h"

namespace tarsel {

namespace {

bool IsPairKey(std::string_view feature) { return !feature.empty() && feature[0] == 'B'; }

// Splits the `count` line-feed-ended lines of a section that starts at `offset`. On failure
// `problem` says what is wrong, naming the numbers that disagree.
bool SplitLines(const unsigned char* data, size_t size, const char* section, uint32_t offset,
                uint32_t count, std::vector<std::string_view>& lines, std::string& problem) {
  if (offset > size) {
    problem = std::string("the ") + section + " section starts at byte " + std::to_string(offset) +
              ", past the end of the file (" + std::to_string(size) + " bytes)";
    return false;
  }
  size_t pos = offset;
  for (uint32_t i = 0; i < count; ++i) {
    // Each line takes at least its line feed, so a huge count runs out of file quickly.
    const void* feed = std::memchr(data + pos, '\n', size - pos);
    if (feed == nullptr) {
      problem = std::string(section) + " line " + std::to_string(i + 1) + " of " +
                std::to_string(count) + " has no line feed before the end of the file (" +
                std::to_string(size) + " bytes)";
      return false;
    }
    const size_t end = static_cast<size_t>(static_cast<const unsigned char*>(feed) - data);
    lines.emplace_back(reinterpret_cast<const char*>(data) + pos, end - pos);
    pos = end + 1;
  }
  return true;
}

}  // namespace

bool BinaryModel::Load(const std::string& path) {
  binary = false;
  slotCount_ = 0;
  if (!MapWholeFile(path, "crf model", fd, mapping)) return false;
  fileName = path;
  header = mapping.data();
  bool ok;
  if (mapping.size() >= 4 && ReadLE32(mapping.data()) == kBinaryModelMagic) {
    ok = LoadMapped();
  } else {
    ok = ParseText(reinterpret_cast<const char*>(mapping.data()), mapping.size());
    // Everything is copied out of a text model: give its pages back now.
    header = nullptr;
    mapping.reset();
    fd.reset(-1);
    FillTextTransitions();
    PrepareTextRing();
  }
  return ok;
}

bool BinaryModel::Invalid(const std::string& problem) const {
  std::cerr << "ERROR: invalid binary crf model \"" << fileName << "\": " << problem << "\n";
  return false;
}

// Checks everything the load touches (header, both sections, the table's bounds) before the
// model takes any of it, so that a failed load leaves the model empty. Entries are not
// visited here: each lookup checks the entry it reads.
bool BinaryModel::LoadMapped() {
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  if (size < kBinaryModelHeaderSize) {
    return Invalid("the file has " + std::to_string(size) + " bytes, less than its " +
                   std::to_string(kBinaryModelHeaderSize) + "-byte header");
  }
  const uint32_t templatesOffset = ReadLE32(data + 4);
  const uint32_t templateCount = ReadLE32(data + 8);
  const uint32_t labelsOffset = ReadLE32(data + 12);
  const uint32_t labelLineCount = ReadLE32(data + 16);
  const uint32_t tableOffset = ReadLE32(data + 20);
  const uint32_t slots = ReadLE32(data + 24);

  std::vector<std::string_view> templateLines;
  std::vector<std::string_view> labelLines;
  std::string problem;
  if (!SplitLines(data, size, "template", templatesOffset, templateCount, templateLines,
                  problem)) {
    return Invalid(problem);
  }
  if (labelLineCount > kMaxBinaryModelLabels) {
    return Invalid("the header gives " + std::to_string(labelLineCount) + " labels, more than the " +
                   std::to_string(kMaxBinaryModelLabels) + " that 16-bit label indices reach");
  }
  if (!SplitLines(data, size, "label", labelsOffset, labelLineCount, labelLines, problem)) {
    return Invalid(problem);
  }
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names;
  names.reserve(labelLines.size());
  for (size_t i = 0; i < labelLines.size(); ++i) {
    auto [it, inserted] = ids.emplace(std::string(labelLines[i]), static_cast<int>(i));
    if (!inserted) {
      return Invalid("label \"" + it->first + "\" is on lines " + std::to_string(it->second + 1) +
                     " and " + std::to_string(i + 1) + " of the label section");
    }
    names.emplace_back(labelLines[i]);
  }
  const uint64_t tableBytes = static_cast<uint64_t>(slots) * kFeatureSlotSize;
  if (tableOffset > size || tableBytes > size - tableOffset) {
    return Invalid("the feature table (" + std::to_string(slots) + " slots of " +
                   std::to_string(kFeatureSlotSize) + " bytes from byte " +
                   std::to_string(tableOffset) + ") runs past the end of the file (" +
                   std::to_string(size) + " bytes)");
  }

  for (std::string_view line : templateLines) templates.push_back(ParseTemplate(line));
  labelIds = std::move(ids);
  labels = std::move(names);
  featureTable = data + tableOffset;
  slotCount_ = slots;
  ApplyCliqueRule(templates, cliqueOffset, cliqueSize);
  PrepareWordEntries();
  loaded = true;
  binary = true;
  const size_t n = labelCount();
  row_.assign(n, 0.0f);
  if (!GetWeights("B", transitions)) transitions.assign(n * n, 0.0);
  WarnIgnoredBigramTemplates(templates, fileName);
  return true;
}

void BinaryModel::PrepareTextRing() {
  textRing_ = false;
  if (!loaded) return;
  for (const CRFPPTemplate& tpl : templates) {
    for (const TemplateItem& item : tpl.items) {
      if (item.column < 0 || item.column >= kFeatureColumns) return;
    }
  }
  PrepareWordEntries();
  // The words' table keeps entries as 32-bit offsets from the first weight.
  if (weights.size() > UINT32_MAX / sizeof(float)) wordEntries_.reset(0);
  foundWeights_.assign(unigramTemplates_.size(), nullptr);
  textRing_ = true;
}

void BinaryModel::FillTextTransitions() {
  const size_t n = labelCount();
  transitions.assign(n * n, 0.0);
  if (bigramFeatureId < 0) return;
  // The load dropped a "B" whose N x N block does not fit, so these reads stay inside.
  for (size_t i = 0; i < n * n; ++i) {
    transitions[i] = static_cast<double>(weights[static_cast<size_t>(bigramFeatureId) + i]);
  }
}

// Linear probing from the home slot h(feature) mod S: an empty slot (key offset 0) ends the
// search, a slot whose key has the feature's length and bytes is its entry, and after S
// slots the feature is absent. Every read is checked against the mapping's size.
// Inline: it runs for every feature of every token.
[[gnu::always_inline]] inline bool BinaryModel::FindEntry(std::string_view feature, uint32_t home,
                                                         size_t recordSize, Entry& entry) const {
  const uint32_t slots = slotCount_;
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  uint32_t slot = home;
  for (uint32_t i = 0; i < slots; ++i) {
    const unsigned char* s = featureTable + static_cast<size_t>(slot) * kFeatureSlotSize;
    const uint32_t keyOffset = ReadLE32(s + 8);
    if (keyOffset == 0) return false;
    const size_t keyLength = ReadLE16(s + 4);
    // A key that runs past the end of the file cannot be compared, so it matches nothing.
    if (keyLength == feature.size() && keyOffset <= size && keyLength <= size - keyOffset &&
        SameKeyBytes(data + keyOffset, feature.data(), keyLength)) {
      const size_t records = keyOffset + keyLength;
      const size_t count = ReadLE16(s + 6);
      // Records that run past the end make the entry unusable: it counts as absent.
      if (count * recordSize > size - records) return false;
      entry = {data + records, count};
      return true;
    }
    if (++slot == slots) slot = 0;
  }
  return false;
}

bool BinaryModel::FindEntry(std::string_view feature, Entry& entry) const {
  if (slotCount_ == 0 || feature.size() > 0xFFFF) return false;
  return FindEntry(feature, FeatureHash(feature) % slotCount_,
                   IsPairKey(feature) ? kPairRecordSize : kLabelRecordSize, entry);
}

// Each record sets its element, so where two records name one element the later counts.
void BinaryModel::Expand(std::string_view feature, const Entry& entry,
                         std::vector<double>& expanded) const {
  const size_t n = labelCount();
  const unsigned char* r = entry.records;
  if (IsPairKey(feature)) {
    expanded.assign(n * n, 0.0);
    for (size_t i = 0; i < entry.count; ++i, r += kPairRecordSize) {
      const size_t previous = ReadLE16(r);
      const size_t label = ReadLE16(r + 2);
      if (previous < n && label < n) {
        expanded[previous * n + label] = static_cast<double>(ReadLEFloat(r + 4));
      }
    }
  } else {
    expanded.assign(n, 0.0);
    for (size_t i = 0; i < entry.count; ++i, r += kLabelRecordSize) {
      const size_t label = ReadLE16(r);
      if (label < n) expanded[label] = static_cast<double>(ReadLEFloat(r + 2));
    }
  }
}

bool BinaryModel::GetWeights(const std::string& feature, std::vector<double>& expanded) const {
  if (!binary) {
    std::cerr << "ERROR: called GetWeights() on a non binary model\n";
    return false;
  }
  Entry entry;
  if (!FindEntry(feature, entry)) return false;
  Expand(feature, entry, expanded);
  return true;
}

// scores[y] += weight of the entry's record for y, the last one where several name y, and
// +0.0 without one: adding +0.0 leaves a score as it is, since a score that starts at +0.0
// never becomes -0.0, so every way below gives the text model's sums bit for bit.
//
// A dense entry adds its weights in label order. Another entry in strictly increasing label
// order, as the compiler writes them, names each label once: its weights go straight into
// the scores. The rest are first laid out as N floats (each record setting its label, so the
// last wins), then added as the text model adds a feature's contiguous weights.
void BinaryModel::AddLabelRecords(const Entry& entry, double* scores) {
  if (AddDenseEntries(&entry, 1, labelCount(), mapping.data() + mapping.size(), scores) == 0) {
    AddSparseRecords(entry, scores);
  }
}

void BinaryModel::AddSparseRecords(const Entry& entry, double* scores) {
  const size_t n = labelCount();
  const unsigned char* records = entry.records;
  long last = -1;
  bool increasing = true;
  for (size_t i = 0; i < entry.count && increasing; ++i) {
    const long label = ReadLE16(records + i * kLabelRecordSize);
    increasing = label > last;
    last = label;
  }
  if (increasing) {
    for (size_t i = 0; i < entry.count; ++i) {
      const unsigned char* r = records + i * kLabelRecordSize;
      const size_t label = ReadLE16(r);
      if (label < n) scores[label] += static_cast<double>(ReadLEFloat(r + 2));
    }
    return;
  }
  float* row = row_.data();
  std::fill(row, row + n, 0.0f);
  for (size_t i = 0; i < entry.count; ++i) {
    const unsigned char* r = records + i * kLabelRecordSize;
    const size_t label = ReadLE16(r);
    if (label < n) row[label] = ReadLEFloat(r + 2);
  }
  for (size_t y = 0; y < n; ++y) scores[y] += static_cast<double>(row[y]);
}

double BinaryModel::transition(int previous, int current) {
  const size_t n = labelCount();
  if (previous < 0 || current < 0 || static_cast<size_t>(previous) >= n ||
      static_cast<size_t>(current) >= n) {
    return 0.0;
  }
  return transitions[static_cast<size_t>(previous) * n + static_cast<size_t>(current)];
}

void BinaryModel::emissions(const Sentence& sentence, const std::vector<int>& clique,
                            std::vector<double>& scores) {
  if (!binary) {
    CRFModel::emissions(sentence, clique, scores);
    return;
  }
  scores.assign(labelCount(), 0.0);
  if (!UsableClique(clique)) return;
  for (const CRFPPTemplate& tpl : templates) {
    // Bigram templates enter neither the emissions nor (save "B") the transitions.
    if (tpl.type != 0) continue;
    feature_.clear();
    tpl.appendToClique(sentence, clique, cliqueOffset, feature_);
    // A unigram template's strings begin with its "U" (or are "" after an invalid
    // column), so the entry holds label records.
    Entry entry;
    if (FindEntry(feature_, entry)) AddLabelRecords(entry, scores.data());
  }
}

void BinaryModel::PrepareWordEntries() {
  const std::vector<TemplatePlan>& all = plans();
  planData_ = all.data();
  unigramTemplates_.clear();
  wordIndex_.clear();
  wordRow_.clear();
  wordTemplates_.clear();
  wordRows_.clear();
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k].type() != 0) continue;
    int row = 0;
    const bool oneRow = all[k].readsOneRow(row);
    wordIndex_.push_back(oneRow ? static_cast<int>(wordTemplates_.size()) : -1);
    wordRow_.push_back(row);
    if (oneRow) {
      wordTemplates_.push_back(unigramTemplates_.size());
      if (std::find(wordRows_.begin(), wordRows_.end(), row) == wordRows_.end()) {
        wordRows_.push_back(row);
      }
    }
    unigramTemplates_.push_back(k);
  }
  lowestWordRow_ = 0;
  highestWordRow_ = 0;
  for (int r : wordRows_) {
    lowestWordRow_ = std::min<long>(lowestWordRow_, r);
    highestWordRow_ = std::max<long>(highestWordRow_, r);
  }
  // Rows that far apart are left to the lookups of each token.
  if (highestWordRow_ - lowestWordRow_ >= 64) {
    std::fill(wordIndex_.begin(), wordIndex_.end(), -1);
    wordTemplates_.clear();
    wordRows_.clear();
    lowestWordRow_ = 0;
    highestWordRow_ = 0;
  }
  const size_t reach = static_cast<size_t>(highestWordRow_ - lowestWordRow_ + 1);
  otherUnigrams_.clear();
  for (size_t u = 0; u < wordIndex_.size(); ++u) {
    if (wordIndex_[u] < 0) otherUnigrams_.push_back(u);
  }
  // Expanding them early cannot change what is printed when no column is invalid.
  quietOthers_ = true;
  for (size_t u : otherUnigrams_) {
    for (const TemplateItem& item : templates[unigramTemplates_[u]].items) {
      quietOthers_ = quietOthers_ && item.column >= 0 && item.column < kFeatureColumns;
    }
  }
  for (OtherLookups& others : others_) others.generation = 0;
  size_t ring = 1;
  while (ring < reach) ring *= 2;
  const size_t perWord = wordTemplates_.size();
  ringMask_ = ring - 1;
  ringRows_.assign(ring, RingRow{});
  ringEntries_.assign(ring * perWord, Entry{nullptr, 0});
  entries_.assign(unigramTemplates_.size(), Entry{nullptr, 0});
  lookups_.resize(unigramTemplates_.size() + wordRows_.size() * perWord);
  fills_.resize(wordRows_.size());
  wordEntries_.reset(perWord);
}

// The key of each lookup's home slot, where it has the string's length, and the line after
// it, where the records go on. Inlined by force: g++ takes a function that only reads and
// prefetches for one without effects, and drops the calls to it, prefetches and all.
template <bool kText>
[[gnu::always_inline]] inline void BinaryModel::PrefetchKeys(const Lookup* lookups, size_t count) const {
  if constexpr (kText) {
    // The record of each home slot's hash, where the key and its id lie.
    for (size_t k = 0; k < count; ++k) {
      __builtin_prefetch(featureIds.recordAddress(lookups[k].hash, lookups[k].home));
    }
    return;
  }
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  for (size_t k = 0; k < count; ++k) {
    const unsigned char* slot = featureTable + static_cast<size_t>(lookups[k].home) * kFeatureSlotSize;
    const uint32_t keyOffset = ReadLE32(slot + 8);
    if (keyOffset != 0 && keyOffset < size && ReadLE16(slot + 4) == lookups[k].length) {
      __builtin_prefetch(data + keyOffset);
      if (size - keyOffset > 64) __builtin_prefetch(data + keyOffset + 64);
    }
  }
}

template <bool kText>
BinaryModel::Lookup BinaryModel::MakeLookup(const KeyBuffer& keys, size_t start, uint32_t hash,
                                            Entry* into) const {
  if constexpr (kText) {
    const size_t home = featureIds.homeSlot(hash);
    __builtin_prefetch(featureIds.probeAddress(home));
    return {&keys, start, keys.size() - start, static_cast<uint32_t>(home), hash, into};
  }
  const uint32_t home = hash % slotCount_;
  // The home slot and the next, which a probe reads a third of the time; a slot of 12
  // bytes may end on the line after its first byte's.
  const unsigned char* slot = featureTable + static_cast<size_t>(home) * kFeatureSlotSize;
  __builtin_prefetch(slot);
  __builtin_prefetch(slot + (home + 1 < slotCount_ ? 2 : 1) * kFeatureSlotSize - 1);
  return {&keys, start, keys.size() - start, home, hash, into};
}

template <bool kText>
void BinaryModel::ExpandOthers(FeatureRows& rows, size_t row) {
  OtherLookups& others = others_[row & kOthersMask];
  others.generation = rows.generation();
  others.row = row;
  others.keys.clear();
  others.lookups.clear();
  const TemplatePlan* plans = planData_;
  for (size_t u : otherUnigrams_) {
    const size_t start = others.keys.size();
    uint32_t hash = 0;
    plans[unigramTemplates_[u]].append(rows, row, others.keys, hash);
    others.lookups.push_back(MakeLookup<kText>(others.keys, start, hash, nullptr));
  }
}

// The entries of a token's unigram features in template order, added up. A template that
// reads one row's token only gives the same string for every token that reads that word,
// so such entries are found per word: those of the rows in reach, kept in a ring for the
// sentence at hand, come from the words met lately or are looked up with the token's own.
// The lookups are made in passes, so that their cache misses overlap: expand each string
// and prefetch its home slot; prefetch the key of each home slot that may hold it; probe
// each, prefetching the rest of its records.
//
// A text model whose expansions print nothing takes the same path, with its feature table's
// lookups and its weights for entries.
void BinaryModel::tokenEmissions(FeatureRows& rows, size_t row, double* scores) {
  if (binary) {
    RingEmissions<false>(rows, row, scores);
  } else if (textRing_) {
    RingEmissions<true>(rows, row, scores);
  } else {
    CRFModel::tokenEmissions(rows, row, scores);
  }
}

template <bool kText>
void BinaryModel::RingEmissions(FeatureRows& rows, size_t row, double* scores) {
  std::fill(scores, scores + labelCount(), 0.0);
  if (cliqueOffset < 0 || cliqueOffset >= cliqueSize || (!kText && slotCount_ == 0)) return;
  // A text model's entries are its weights: N floats from the feature's first.
  const unsigned char* base =
      kText ? reinterpret_cast<const unsigned char*>(weights.data()) : mapping.data();
  constexpr size_t kRecordSize = kText ? sizeof(float) : kLabelRecordSize;
  const TemplatePlan* plans = planData_;
  const size_t unigramCount = unigramTemplates_.size();
  const size_t perWord = wordTemplates_.size();
  const long at = static_cast<long>(row);
  const long rowCount = static_cast<long>(rows.size());
  const uint64_t generation = rows.generation();
  Entry* entries = entries_.data();
  Lookup* lookups = lookups_.data();
  size_t count = 0;
  size_t fillCount = 0;
  tokenKeys_.clear();
  const auto expand = [&](const TemplatePlan& plan, size_t target, bool reading, Entry* into) {
    *into = {nullptr, 0};
    const size_t start = tokenKeys_.size();
    uint32_t hash = 0;
    if (reading) {
      plan.appendReading(rows, target, tokenKeys_, hash);
    } else {
      plan.append(rows, target, tokenKeys_, hash);
    }
    lookups[count++] = MakeLookup<kText>(tokenKeys_, start, hash, into);
  };
  // The words' table set of the row kWordsAhead rows past those in reach, and the entries
  // of the row just past them, whose set was asked for kWordsAhead - 1 tokens ago: both
  // are in cache when their row's turn comes.
  if (const long ahead = at + highestWordRow_ + kWordsAhead; ahead < rowCount) {
    wordEntries_.prefetchSet(FeatureHash(rows.token(static_cast<size_t>(ahead))));
  }
  if (const long next = at + highestWordRow_ + 1; next < rowCount) {
    // Its row's hash, which the row keeps for that row's find.
    const size_t target = static_cast<size_t>(next);
    wordEntries_.prefetchEntries(rows.token(target), rows.hashedColumn(target, 0).hash);
  }
  for (int r : wordRows_) {
    const long i = at + r;
    if (i < 0 || i >= rowCount) continue;
    const size_t place = static_cast<size_t>(i) & ringMask_;
    RingRow& ringRow = ringRows_[place];
    if (ringRow.generation == generation && ringRow.row == static_cast<size_t>(i)) continue;
    ringRow = {generation, static_cast<size_t>(i)};
    Entry* into = ringEntries_.data() + place * perWord;
    const size_t target = static_cast<size_t>(i);
    // A word met lately: find prefetches its entries' records, as the probe does for the
    // entries it finds, and the tokens after this one find them in cache.
    if (wordEntries_.find(rows.token(target), rows.hashedColumn(target, 0).hash, base, kRecordSize,
                          into)) {
      continue;
    }
    fills_[fillCount++] = target;
    for (size_t j = 0; j < perWord; ++j) {
      expand(plans[unigramTemplates_[wordTemplates_[j]]], target, true, into + j);
    }
  }
  // The other templates, and those whose row lies outside the sentence here.
  const int* wordIndex = wordIndex_.data();
  const int* wordRow = wordRow_.data();
  const bool inside = at + lowestWordRow_ >= 0 && at + highestWordRow_ < rowCount;
  // The other strings of the token after next are expanded and their home slots fetched,
  // and the keys of the next token's, two and one tokens ahead of their turn.
  if (quietOthers_ && row + 1 < rows.size()) {
    if (row + 2 < rows.size()) ExpandOthers<kText>(rows, row + 2);
    const OtherLookups& next = others_[(row + 1) & kOthersMask];
    if (next.holds(generation, row + 1)) {
      PrefetchKeys<kText>(next.lookups.data(), next.lookups.size());
    }
  }
  OtherLookups& mine = others_[row & kOthersMask];
  if (inside && quietOthers_) {
    if (!mine.holds(generation, row)) ExpandOthers<kText>(rows, row);
    for (size_t k = 0; k < otherUnigrams_.size(); ++k) {
      Lookup lookup = mine.lookups[k];
      lookup.into = entries + otherUnigrams_[k];
      *lookup.into = {nullptr, 0};
      lookups[count++] = lookup;
    }
  } else {
    for (size_t u = 0; u < unigramCount; ++u) {
      const long i = at + wordRow[u];
      if (wordIndex[u] >= 0 && i >= 0 && i < rowCount) continue;
      expand(plans[unigramTemplates_[u]], row, false, entries + u);
    }
  }
  mine.generation = 0;
  const size_t n = labelCount();
  PrefetchKeys<kText>(lookups, count);
  // A unigram template's strings begin with its "U" (or are "" after an invalid column),
  // so their entries hold label records; a text model's, N weights that the load checked.
  for (size_t k = 0; k < count; ++k) {
    const Lookup& lookup = lookups[k];
    Entry& entry = *lookup.into;
    const std::string_view key = lookup.keys->view(lookup.start, lookup.length);
    if constexpr (kText) {
      const int* id = featureIds.find(key, lookup.hash, lookup.home);
      if (id == nullptr) continue;
      const float* w = weights.data() + *id;
      entry = {reinterpret_cast<const unsigned char*>(w), n};
      __builtin_prefetch(w);
      __builtin_prefetch(w + n - 1);
      continue;
    }
    if (!FindEntry(key, lookup.home, kLabelRecordSize, entry)) continue;
    // The first line came with the key.
    if (entry.count * kLabelRecordSize > 64) {
      PrefetchRecords(entry.records + 64, entry.count * kLabelRecordSize - 64);
    }
  }
  for (size_t f = 0; f < fillCount; ++f) {
    const size_t target = fills_[f];
    wordEntries_.keep(rows.token(target), rows.hashedColumn(target, 0).hash, base,
                      ringEntries_.data() + (target & ringMask_) * perWord);
  }
  // Each word template's entry from the ring, at the place of the row it reads.
  const Entry* ring = ringEntries_.data();
  const size_t mask = ringMask_;
  const size_t* wordTemplates = wordTemplates_.data();
  if (inside) {
    for (size_t j = 0; j < perWord; ++j) {
      const size_t u = wordTemplates[j];
      entries[u] = ring[(static_cast<size_t>(at + wordRow[u]) & mask) * perWord + j];
    }
  } else {
    for (size_t j = 0; j < perWord; ++j) {
      const size_t u = wordTemplates[j];
      const long i = at + wordRow[u];
      if (i >= 0 && i < rowCount) {
        entries[u] = ring[(static_cast<size_t>(i) & mask) * perWord + j];
      }
    }
  }
  if constexpr (kText) {
    const float** found = foundWeights_.data();
    size_t k = 0;
    for (size_t u = 0; u < unigramCount; ++u) {
      if (entries[u].count > 0) found[k++] = reinterpret_cast<const float*>(entries[u].records);
    }
    AddWeightRows(found, k, n, scores);
    return;
  }
  // Dense entries a run at a time; any other in its turn, so that the sums keep the
  // template order. An entry without records adds nothing.
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  for (size_t u = 0; u < unigramCount;) {
    if (entries[u].count == n) {
      const size_t added = AddDenseEntries(entries + u, unigramCount - u, n, data + size, scores);
      u += added;
      if (added > 0) continue;
    }
    if (entries[u].count > 0) AddSparseRecords(entries[u], scores);
    ++u;
  }
}

double BinaryModel::rescore(const Sentence& sentence, const std::vector<int>& clique,
                            const std::vector<int>& labels) {
  if (!binary) return CRFModel::rescore(sentence, clique, labels);
  int current, previous;
  if (!RescoreLabels(clique, labels, current, previous)) return 0.0;
  const size_t n = labelCount();
  double sum = 0.0;
  for (const CRFPPTemplate& tpl : templates) {
    feature_.clear();
    tpl.appendToClique(sentence, clique, cliqueOffset, feature_);
    Entry entry;
    if (!FindEntry(feature_, entry)) continue;
    Expand(feature_, entry, expanded_);
    size_t index;
    if (tpl.type == 0) {
      index = static_cast<size_t>(current);
    } else if (previous >= 0 && static_cast<size_t>(previous) < n) {
      index = static_cast<size_t>(previous) * n + static_cast<size_t>(current);
    } else {
      continue;
    }
    // Only a string that begins with "B" expands to N x N values; stay inside for others.
    if (index < expanded_.size()) sum += expanded_[index];
  }
  return sum;
}

}  // namespace tarsel
