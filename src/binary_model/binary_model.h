#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model_file.h"
#include "binary_model/dense_records.h"
#include "binary_model/token_entries.h"
#include "common/file_descriptor.h"
#include "model/crf_model.h"

namespace tarsel {

// The model the decoder holds, whatever the file's form: a file that begins with the
// binary model magic is mapped and scored in place; any other is read as a CRF++ text
// model and scored as one.
//
// A binary model takes only its templates, labels and transition matrix out of the file at
// load; every other feature's weights are read from the mapping when the feature is met, so
// loading does not grow with the number of features.
class BinaryModel : public CRFModel {
 public:
  BinaryModel() = default;

  // Maps `path` and reads it in the form its first bytes name; false after the loader's
  // message on standard error. A binary file that breaks its layout (sections or table
  // outside the file, lines without their line feed, repeated or too many labels) fails
  // with one "ERROR: invalid binary crf model" line.
  bool Load(const std::string& path);

  double rescore(const Sentence& sentence, const std::vector<int>& clique,
                 const std::vector<int>& labels) override;
  double transition(int previous, int current) override;
  void emissions(const Sentence& sentence, const std::vector<int>& clique,
                 std::vector<double>& scores) override;
  void tokenEmissions(FeatureRows& rows, size_t row, double* scores) override;

  // Looks `feature` up in the mapped table. When it is there, replaces `expanded` by its
  // weights (N for a label entry, N x N row-major for a string that begins with "B"; 0.0
  // where no record names an element, the last record winning where several do) and
  // returns true. An absent feature, or an entry whose key or records run past the end of
  // the file, returns false and leaves `expanded` as it was. Records that name a label of
  // N or more are skipped.
  bool GetWeights(const std::string& feature, std::vector<double>& expanded) const;

  bool binary = false;
  FileDescriptor fd;
  Mapping mapping;
  const unsigned char* header = nullptr;
  const unsigned char* featureTable = nullptr;
  // N x N, row-major: element p * N + y scores label y after label p. Filled after every
  // load, for either form, so that the decoder reads transitions from a flat array.
  std::vector<double> transitions;

  // Number of slots of the mapped feature table; 0 for a text model.
  uint32_t slotCount() const { return slotCount_; }

 private:
  // The records of one table entry, inside the mapping.
  using Entry = RecordSpan;

  bool LoadMapped();
  bool Invalid(const std::string& problem) const;
  void FillTextTransitions();
  // After a text model's load: whether it takes the ring's path, and the ring for it.
  void PrepareTextRing();
  // Probes from slot `home` for an entry whose records take `recordSize` bytes each.
  bool FindEntry(std::string_view feature, uint32_t home, size_t recordSize, Entry& entry) const;
  bool FindEntry(std::string_view feature, Entry& entry) const;
  void Expand(std::string_view feature, const Entry& entry, std::vector<double>& expanded) const;
  void AddLabelRecords(const Entry& entry, double* scores);
  // The same for an entry that is not in the dense form.
  void AddSparseRecords(const Entry& entry, double* scores);

  uint32_t slotCount_ = 0;
  // Where one feature string lies in `keys`, its home slot, and the entry the lookup fills
  // in.
  struct Lookup {
    const KeyBuffer* keys;
    size_t start;
    size_t length;
    uint32_t home;
    uint32_t hash;
    Entry* into;
  };
  // The path of tokenEmissions, for the mapped table (kText false) or for a text model's
  // feature table, whose entries are then its N weights as bytes.
  template <bool kText>
  void RingEmissions(FeatureRows& rows, size_t row, double* scores);
  // The lookup of the string from `start` to the end of `keys`, its home slot on the way.
  template <bool kText>
  Lookup MakeLookup(const KeyBuffer& keys, size_t start, uint32_t hash, Entry* into) const;
  template <bool kText>
  void PrefetchKeys(const Lookup* lookups, size_t count) const;
  // The strings of the other templates at one row, expanded ahead of their token.
  struct OtherLookups {
    uint64_t generation = 0;  // 0: holds nothing
    size_t row = 0;
    KeyBuffer keys;
    std::vector<Lookup> lookups;
    bool holds(uint64_t g, size_t r) const { return generation == g && row == r; }
  };
  template <bool kText>
  void ExpandOthers(FeatureRows& rows, size_t row);
  static constexpr size_t kOthersMask = 3;
  static constexpr long kWordsAhead = 3;
  OtherLookups others_[kOthersMask + 1];
  bool quietOthers_ = false;
  // Which row of the sentence a place of the ring holds, and for which reset of the rows.
  struct RingRow {
    uint64_t generation = 0;
    size_t row = 0;
  };
  void PrepareWordEntries();
  // Whether a text model takes the ring's path: every template's columns valid, so that no
  // expansion has a message to print.
  bool textRing_ = false;
  // The templates' plans, taken once at load: the templates do not change after it.
  const TemplatePlan* planData_ = nullptr;
  // The unigram templates in order, as indices among all templates; for each, its index
  // among the templates that read one row's token only (-1 for the others) and that row,
  // relative to the token; which unigram template each of those is; the rows they read.
  std::vector<size_t> unigramTemplates_;
  std::vector<int> wordIndex_;
  std::vector<int> wordRow_;
  std::vector<size_t> wordTemplates_;
  std::vector<int> wordRows_;
  long lowestWordRow_ = 0;  // the lowest and highest of those rows, and of 0
  long highestWordRow_ = 0;
  // The other unigram templates: several rows, or an invalid column.
  std::vector<size_t> otherUnigrams_;
  // The entries of those templates for the words of the rows in reach, a row at place
  // row & ringMask_; and for the words met lately.
  size_t ringMask_ = 0;
  std::vector<RingRow> ringRows_;
  std::vector<Entry> ringEntries_;
  TokenEntries wordEntries_;
  // One token's: its entry for each unigram template ({nullptr, 0} where none is found),
  // its lookups and the rows whose words it looks up. Sized at load.
  std::vector<Entry> entries_;
  std::vector<Lookup> lookups_;
  std::vector<size_t> fills_;
  // Reused by scoring, so that it allocates nothing per token: N floats for emissions, the
  // expanded weights of one entry for rescore.
  std::vector<float> row_;
  std::vector<double> expanded_;
};

}  // namespace tarsel
