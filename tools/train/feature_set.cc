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
Status CheckTokenRoom(const EncodedCorpus& corpus, size_t more, const std::string& name) {
  if (more > UINT32_MAX - 1 - corpus.TokenCount()) {
    return Status::Error("ERROR: \"" + name + "\" holds more than 4294967294 tokens");
  }
  return Status();
}

Status TooManyStrings(const CorpusReader& reader) {
  return Status::Error("ERROR: \"" + reader.Name() +
                       "\" yields more feature strings than the trainer can count");
}

}  // namespace

// BuildFeatures in its steps, in order: the starting model's labels and strings, the corpus
// read once, the labels sorted, the weights laid out for the kept strings, and the corpus's
// features cut down to the kept ones.
class FeatureSetBuilder {
 public:
  FeatureSetBuilder(const TemplateSet& templates, CorpusReader& reader, FeatureSet& features,
                    EncodedCorpus& corpus)
      : templates_(templates), reader_(reader), features_(features), corpus_(corpus) {}

  void Seed(const StartingModel& start);
  Status Read();
  void SortLabels();
  Status LayOutWeights(uint32_t cutoff, const StartingModel* start);
  void KeepKeptFeatures();

 private:
  Status ReadSentence(const TaggedSentence& sentence, FeatureExpander& expander);

  const TemplateSet& templates_;
  CorpusReader& reader_;
  FeatureSet& features_;
  EncodedCorpus& corpus_;
  // Labels in order of first sight until all are known; sorted by SortLabels().
  std::unordered_map<std::string, uint32_t> seen_;
  std::vector<std::string> firstSeen_;
  uint64_t transitionCount_ = 0;
  bool full_ = false;  // a string could not get an id
  // The starting model's strings take the first ids, which the cutoff then spares.
  uint32_t spared_ = 0;
};

void FeatureSetBuilder::Seed(const StartingModel& start) {
  for (const std::string& label : start.Labels()) {
    seen_.emplace(label, static_cast<uint32_t>(firstSeen_.size()));
    firstSeen_.push_back(label);
  }
  start.ForEachUnigram([&](std::string_view feature) {
    full_ |= features_.strings_.Add(feature) == kAbsent;
  });
  spared_ = static_cast<uint32_t>(features_.strings_.size());
}

Status FeatureSetBuilder::Read() {
  FeatureExpander expander(templates_);
  TaggedSentence sentence;
  while (true) {
    const CorpusReader::Result result = reader_.Next(sentence);
    if (result == CorpusReader::Result::kError) return Status::Error("ERROR: " + reader_.Error());
    if (result == CorpusReader::Result::kEnd) break;
    if (Status read = ReadSentence(sentence, expander); !read.Ok()) return read;
  }
  if (corpus_.SentenceCount() == 0) {
    return Status::Error("ERROR: \"" + reader_.Name() + "\" holds no sentence");
  }
  return Status();
}

Status FeatureSetBuilder::ReadSentence(const TaggedSentence& sentence,
                                       FeatureExpander& expander) {
  const size_t n = sentence.words.size();
  if (Status room = CheckTokenRoom(corpus_, n, reader_.Name()); !room.Ok()) return room;
  for (const std::string& tag : sentence.tags) {
    auto [it, added] = seen_.try_emplace(tag, static_cast<uint32_t>(firstSeen_.size()));
    if (added) {
      // A model with such a label would be refused by every reader.
      const std::string problem = LabelProblem(tag, "in \"" + reader_.Name() + "\"");
      if (!problem.empty()) return Status::Error("ERROR: " + problem);
      firstSeen_.push_back(tag);
    }
    corpus_.labels.push_back(it->second);
  }
  const uint64_t base = corpus_.featureStarts.back();
  expander.Expand(sentence.words, [&](size_t, std::string_view feature) {
    const uint32_t id = features_.strings_.Add(feature);
    full_ |= id == kAbsent;
    corpus_.features.push_back(id);
  });
  if (full_) return TooManyStrings(reader_);
  const uint64_t perToken = templates_.unigram.size();
  for (size_t t = 1; t <= n; ++t) corpus_.featureStarts.push_back(base + t * perToken);
  if (templates_.transitions) transitionCount_ += n;
  corpus_.sentenceStarts.push_back(static_cast<uint32_t>(corpus_.TokenCount()));
  corpus_.longestSentence = std::max(corpus_.longestSentence, n);
  return Status();
}

// Labels sorted bytewise; tokens renumbered to match.
void FeatureSetBuilder::SortLabels() {
  std::vector<uint32_t> order(firstSeen_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return firstSeen_[a] < firstSeen_[b]; });
  std::vector<uint32_t> renumber(order.size());
  for (uint32_t rank = 0; rank < order.size(); ++rank) {
    renumber[order[rank]] = rank;
    features_.labels_.push_back(firstSeen_[order[rank]]);
    features_.labelIndex_.emplace(firstSeen_[order[rank]], rank);
  }
  for (uint32_t& label : corpus_.labels) label = renumber[label];
}

// The cutoff, then ids in string order: "B" (N x N weights) sorts before every "U" string.
Status FeatureSetBuilder::LayOutWeights(uint32_t cutoff, const StartingModel* start) {
  const uint64_t labels = features_.labels_.size();
  StringTable& strings = features_.strings_;
  std::vector<uint32_t>& kept = features_.order_;
  for (uint32_t id = 0; id < strings.size(); ++id) {
    if (id < spared_ || strings.Count(id) >= cutoff) kept.push_back(id);
  }
  features_.stringsSeen_ = strings.size() + (templates_.transitions ? 1 : 0);
  const bool transitions =
      templates_.transitions &&
      (transitionCount_ >= cutoff || (start != nullptr && start->HasTransitions()));
  std::sort(kept.begin(), kept.end(),
            [&](uint32_t a, uint32_t b) { return strings.Key(a) < strings.Key(b); });
  features_.offsetOf_.assign(strings.size(), kAbsent);
  uint64_t next = 0;
  if (transitions) {
    features_.transitionOffset_ = 0;
    next = labels * labels;
  }
  for (uint32_t id : kept) {
    features_.offsetOf_[id] = static_cast<uint32_t>(std::min<uint64_t>(next, kMaxWeights));
    next += labels;
  }
  const std::string& name = reader_.Name();
  if (next > kMaxWeights) {
    return Status::Error("ERROR: the features of \"" + name + "\" need " + std::to_string(next) +
                         " weights, more than the " + std::to_string(kMaxWeights) +
                         " the trainer handles");
  }
  if (next == 0) {
    return Status::Error("ERROR: no feature of \"" + name + "\" is seen " +
                         std::to_string(cutoff) + " times or more");
  }
  // The bare "B" is listed with the features; it has no string id of its own, so it is
  // added after the unigram features were counted.
  if (transitions) {
    const uint32_t id = strings.Add("B");
    if (id == kAbsent) return TooManyStrings(reader_);
    features_.offsetOf_.resize(strings.size(), kAbsent);
    features_.offsetOf_[id] = 0;
    kept.insert(kept.begin(), id);
  }
  features_.weightCount_ = static_cast<uint32_t>(next);
  return Status();
}

// Keeps only the kept features of each token, in place, as their weight offsets.
void FeatureSetBuilder::KeepKeptFeatures() {
  uint64_t write = 0;
  uint64_t read = 0;
  for (size_t t = 0; t < corpus_.TokenCount(); ++t) {
    const uint64_t end = corpus_.featureStarts[t + 1];
    for (; read < end; ++read) {
      const uint32_t offset = features_.offsetOf_[corpus_.features[read]];
      if (offset != kAbsent) corpus_.features[write++] = offset;
    }
    corpus_.featureStarts[t + 1] = write;
  }
  corpus_.features.resize(write);
  corpus_.features.shrink_to_fit();
}

uint32_t FeatureSet::LabelIndex(const std::string& tag) const {
  auto it = labelIndex_.find(tag);
  return it == labelIndex_.end() ? static_cast<uint32_t>(labels_.size()) : it->second;
}

uint32_t FeatureSet::OffsetOf(std::string_view feature) const {
  const uint32_t id = strings_.Find(feature);
  return id == kAbsent ? kAbsent : offsetOf_[id];
}

Status BuildFeatures(const TemplateSet& templates, CorpusReader& reader, uint32_t cutoff,
                     FeatureSet& features, EncodedCorpus& corpus, const StartingModel* start) {
  features = FeatureSet();
  corpus = EncodedCorpus();
  FeatureSetBuilder builder(templates, reader, features, corpus);
  if (start != nullptr) builder.Seed(*start);
  if (Status read = builder.Read(); !read.Ok()) return read;
  builder.SortLabels();
  if (Status laid = builder.LayOutWeights(cutoff, start); !laid.Ok()) return laid;
  builder.KeepKeptFeatures();
  return Status();
}

Status EncodeCorpus(const TemplateSet& templates, CorpusReader& reader,
                    const FeatureSet& features, EncodedCorpus& corpus) {
  corpus = EncodedCorpus();
  FeatureExpander expander(templates);
  TaggedSentence sentence;
  while (true) {
    CorpusReader::Result result = reader.Next(sentence);
    if (result == CorpusReader::Result::kError) return Status::Error("ERROR: " + reader.Error());
    if (result == CorpusReader::Result::kEnd) break;
    const size_t n = sentence.words.size();
    if (Status room = CheckTokenRoom(corpus, n, reader.Name()); !room.Ok()) return room;
    for (const std::string& tag : sentence.tags) corpus.labels.push_back(features.LabelIndex(tag));
    size_t current = 0;
    expander.Expand(sentence.words, [&](size_t t, std::string_view feature) {
      while (current < t) {
        corpus.featureStarts.push_back(corpus.features.size());
        ++current;
      }
      const uint32_t offset = features.OffsetOf(feature);
      if (offset != kAbsent) corpus.features.push_back(offset);
    });
    while (current < n) {
      corpus.featureStarts.push_back(corpus.features.size());
      ++current;
    }
    corpus.sentenceStarts.push_back(static_cast<uint32_t>(corpus.TokenCount()));
    corpus.longestSentence = std::max(corpus.longestSentence, n);
  }
  return Status();
}

}  // namespace tarsel::train
