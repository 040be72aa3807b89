#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/status.h"
#include "train/corpus.h"
#include "train/string_table.h"
#include "train/template_set.h"

namespace tarsel::train {

// A corpus turned into integers once, for every pass of training to read: the gold label
// of each token and the weight offsets of its unigram features, one per template whose
// feature was kept (a string that two templates yield is there twice, as tagging counts it).
struct EncodedCorpus {
  std::vector<uint32_t> sentenceStarts{0};  // first token of each sentence, then the total
  std::vector<uint32_t> labels;             // per token; labelCount for a tag training lacks
  std::vector<uint64_t> featureStarts{0};   // per token, into `features`; then the total
  std::vector<uint32_t> features;           // weight offsets
  size_t longestSentence = 0;

  size_t SentenceCount() const { return sentenceStarts.size() - 1; }
  size_t TokenCount() const { return labels.size(); }
};

// What the training corpus defines: the labels, sorted bytewise, and the kept features,
// sorted bytewise by string, with ids in that order. A unigram feature owns N weights from
// its id, a feature whose string begins with "B" (only the bare "B" here) N x N, as the
// tagger reads them.
class StartingModel;
class FeatureSetBuilder;

class FeatureSet {
 public:
  size_t LabelCount() const { return labels_.size(); }
  const std::vector<std::string>& Labels() const { return labels_; }
  // Label index of `tag`, or LabelCount() when training never saw it.
  uint32_t LabelIndex(const std::string& tag) const;

  size_t FeatureCount() const { return order_.size(); }
  std::string_view FeatureName(size_t rank) const { return strings_.Key(order_[rank]); }
  uint32_t FeatureId(size_t rank) const { return offsetOf_[order_[rank]]; }
  // Weight offset of a unigram feature string, or StringTable::kAbsent when it was not kept.
  uint32_t OffsetOf(std::string_view feature) const;

  uint32_t WeightCount() const { return weightCount_; }
  // Offset of the transition weights, or -1 without a kept "B".
  int64_t TransitionOffset() const { return transitionOffset_; }
  // How many distinct feature strings training saw, before the cutoff.
  size_t StringsSeen() const { return stringsSeen_; }

 private:
  friend class FeatureSetBuilder;
  std::vector<std::string> labels_;
  std::unordered_map<std::string, uint32_t> labelIndex_;
  StringTable strings_;
  std::vector<uint32_t> offsetOf_;  // per string id: weight offset, or kAbsent
  std::vector<uint32_t> order_;     // kept string ids, sorted by string
  uint32_t weightCount_ = 0;
  int64_t transitionOffset_ = -1;
  size_t stringsSeen_ = 0;
};

// Reads the training corpus once: its labels, every feature string the templates yield at
// every token (the bare "B" counting once per token), the cutoff (strings seen fewer than
// `cutoff` times are dropped), and the corpus in integer form. With `start`, its labels
// join the corpus's and its features are kept whatever the cutoff (and its transitions
// when the templates have a "B"). Failed with the error that stopped it.
Status BuildFeatures(const TemplateSet& templates, CorpusReader& reader, uint32_t cutoff,
                     FeatureSet& features, EncodedCorpus& corpus,
                     const StartingModel* start = nullptr);

// Encodes a held-out corpus with the features of training; strings training did not keep
// are left out, tags it never saw get LabelCount(). Failed with the error that stopped it.
Status EncodeCorpus(const TemplateSet& templates, CorpusReader& reader,
                    const FeatureSet& features, EncodedCorpus& corpus);

}  // namespace tarsel::train
