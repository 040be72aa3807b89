#include "train/feature_set.h"

#include <algorithm>
#include <climits>

#include "model/crf_model.h"
#include "train/starting_model.h"

namespace tarsel::train {

namespace {

constexpr uint32_t kAbsent = StringTable::kAbsent;

// liblbfgs counts variables in an int and wants a multiple of 16; leave room for that.
constexpr uint64_t kMaxWeights = INT_MAX - 16;

// Whether `more` tokens still fit the 32-bit token numbers of the per-token arrays.
bool CheckTokenRoom(const EncodedCorpus& corpus, size_t more, const std::string& name,
                    std::string& error) {
  if (more > UINT32_MAX - 1 - corpus.tokenCount()) {
    error = "\"" + name + "\" holds more than 4294967294 tokens";
    return false;
  }
  return true;
}

}  // namespace

uint32_t FeatureSet::labelIndex(const std::string& tag) const {
  auto it = labelIndex_.find(tag);
  return it == labelIndex_.end() ? static_cast<uint32_t>(labels_.size()) : it->second;
}

uint32_t FeatureSet::offsetOf(std::string_view feature) const {
  const uint32_t id = strings_.find(feature);
  return id == kAbsent ? kAbsent : offsetOf_[id];
}

bool BuildFeatures(const TemplateSet& templates, CorpusReader& reader, uint32_t cutoff,
                   FeatureSet& features, EncodedCorpus& corpus, std::string& error,
                   const StartingModel* start) {
  features = FeatureSet();
  corpus = EncodedCorpus();
  FeatureExpander expander(templates);
  TaggedSentence sentence;
  // Labels in order of first sight until all are known; sorted below.
  std::unordered_map<std::string, uint32_t> seen;
  std::vector<std::string> firstSeen;
  uint64_t transitionCount = 0;
  bool full = false;
  // The starting model's strings take the first ids, which the cutoff then spares.
  uint32_t spared = 0;
  if (start != nullptr) {
    for (const std::string& label : start->labels()) {
      seen.emplace(label, static_cast<uint32_t>(firstSeen.size()));
      firstSeen.push_back(label);
    }
    start->forEachUnigram([&](std::string_view feature) {
      full |= features.strings_.add(feature) == kAbsent;
    });
    spared = static_cast<uint32_t>(features.strings_.size());
  }
  while (true) {
    CorpusReader::Result result = reader.next(sentence);
    if (result == CorpusReader::Result::kError) {
      error = reader.error();
      return false;
    }
    if (result == CorpusReader::Result::kEnd) break;
    const size_t n = sentence.words.size();
    if (!CheckTokenRoom(corpus, n, reader.name(), error)) return false;
    for (const std::string& tag : sentence.tags) {
      auto [it, added] = seen.try_emplace(tag, static_cast<uint32_t>(firstSeen.size()));
      if (added) {
        // A model with such a label would be refused by every reader.
        error = LabelProblem(tag, "in \"" + reader.name() + "\"");
        if (!error.empty()) return false;
        firstSeen.push_back(tag);
      }
      corpus.labels.push_back(it->second);
    }
    const uint64_t base = corpus.featureStarts.back();
    expander.expand(sentence.words, [&](size_t, std::string_view feature) {
      const uint32_t id = features.strings_.add(feature);
      full |= id == kAbsent;
      corpus.features.push_back(id);
    });
    if (full) {
      error = "\"" + reader.name() + "\" yields more feature strings than the trainer can count";
      return false;
    }
    const uint64_t perToken = templates.unigram.size();
    for (size_t t = 1; t <= n; ++t) corpus.featureStarts.push_back(base + t * perToken);
    if (templates.transitions) transitionCount += n;
    corpus.sentenceStarts.push_back(static_cast<uint32_t>(corpus.tokenCount()));
    corpus.longestSentence = std::max(corpus.longestSentence, n);
  }
  if (corpus.sentenceCount() == 0) {
    error = "\"" + reader.name() + "\" holds no sentence";
    return false;
  }

  // Labels sorted bytewise; tokens renumbered to match.
  std::vector<uint32_t> order(firstSeen.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return firstSeen[a] < firstSeen[b]; });
  std::vector<uint32_t> renumber(order.size());
  for (uint32_t rank = 0; rank < order.size(); ++rank) {
    renumber[order[rank]] = rank;
    features.labels_.push_back(firstSeen[order[rank]]);
    features.labelIndex_.emplace(firstSeen[order[rank]], rank);
  }
  for (uint32_t& label : corpus.labels) label = renumber[label];
  const uint64_t labels = features.labels_.size();

  // The cutoff, then ids in string order: "B" (N x N weights) sorts before every "U" string.
  StringTable& strings = features.strings_;
  std::vector<uint32_t>& kept = features.order_;
  for (uint32_t id = 0; id < strings.size(); ++id) {
    if (id < spared || strings.count(id) >= cutoff) kept.push_back(id);
  }
  features.stringsSeen_ = strings.size() + (templates.transitions ? 1 : 0);
  const bool transitions =
      templates.transitions &&
      (transitionCount >= cutoff || (start != nullptr && start->transitions()));
  std::sort(kept.begin(), kept.end(),
            [&](uint32_t a, uint32_t b) { return strings.key(a) < strings.key(b); });
  features.offsetOf_.assign(strings.size(), kAbsent);
  uint64_t next = 0;
  if (transitions) {
    features.transitionOffset_ = 0;
    next = labels * labels;
  }
  for (uint32_t id : kept) {
    features.offsetOf_[id] = static_cast<uint32_t>(std::min<uint64_t>(next, kMaxWeights));
    next += labels;
  }
  if (next > kMaxWeights) {
    error = "the features of \"" + reader.name() + "\" need " + std::to_string(next) +
            " weights, more than the " + std::to_string(kMaxWeights) + " the trainer handles";
    return false;
  }
  if (next == 0) {
    error = "no feature of \"" + reader.name() + "\" is seen " + std::to_string(cutoff) +
            " times or more";
    return false;
  }
  // The bare "B" is listed with the features; it has no string id of its own, so it is
  // added after the unigram features were counted.
  if (transitions) {
    const uint32_t id = strings.add("B");
    if (id == kAbsent) {
      error = "\"" + reader.name() + "\" yields more feature strings than the trainer can count";
      return false;
    }
    features.offsetOf_.resize(strings.size(), kAbsent);
    features.offsetOf_[id] = 0;
    kept.insert(kept.begin(), id);
  }
  features.weightCount_ = static_cast<uint32_t>(next);

  // Keep only the kept features of each token, in place.
  uint64_t write = 0;
  uint64_t read = 0;
  for (size_t t = 0; t < corpus.tokenCount(); ++t) {
    const uint64_t end = corpus.featureStarts[t + 1];
    for (; read < end; ++read) {
      const uint32_t offset = features.offsetOf_[corpus.features[read]];
      if (offset != kAbsent) corpus.features[write++] = offset;
    }
    corpus.featureStarts[t + 1] = write;
  }
  corpus.features.resize(write);
  corpus.features.shrink_to_fit();
  return true;
}

bool EncodeCorpus(const TemplateSet& templates, CorpusReader& reader, const FeatureSet& features,
                  EncodedCorpus& corpus, std::string& error) {
  corpus = EncodedCorpus();
  FeatureExpander expander(templates);
  TaggedSentence sentence;
  while (true) {
    CorpusReader::Result result = reader.next(sentence);
    if (result == CorpusReader::Result::kError) {
      error = reader.error();
      return false;
    }
    if (result == CorpusReader::Result::kEnd) break;
    const size_t n = sentence.words.size();
    if (!CheckTokenRoom(corpus, n, reader.name(), error)) return false;
    for (const std::string& tag : sentence.tags) corpus.labels.push_back(features.labelIndex(tag));
    size_t current = 0;
    expander.expand(sentence.words, [&](size_t t, std::string_view feature) {
      while (current < t) {
        corpus.featureStarts.push_back(corpus.features.size());
        ++current;
      }
      const uint32_t offset = features.offsetOf(feature);
      if (offset != kAbsent) corpus.features.push_back(offset);
    });
    while (current < n) {
      corpus.featureStarts.push_back(corpus.features.size());
      ++current;
    }
    corpus.sentenceStarts.push_back(static_cast<uint32_t>(corpus.tokenCount()));
    corpus.longestSentence = std::max(corpus.longestSentence, n);
  }
  return true;
}

}  // namespace tarsel::train
