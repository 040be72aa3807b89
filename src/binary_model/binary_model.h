#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model_file.h"
#include "binary_model/mapped_store.h"
#include "common/file_descriptor.h"
#include "common/file_trailer.h"
#include "common/probe_runs.h"
#include "model/crf_model.h"

namespace tarsel {

// The most labels a model may have: the transition matrix holds N x N doubles (128 MiB at
// this limit) and the search costs N x N at every token.
constexpr uint64_t kMaxModelLabels = 4096;
// A binary model's offsets are 32-bit, and so are the words' table's entries into it.
constexpr uint64_t kMaxBinaryModelBytes = UINT32_MAX;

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
  // outside the file, lines without their line feed, repeated or too many labels, more than
  // kMaxBinaryModelBytes) or holds what cannot be used (a template line of neither "U" nor
  // "B", a label that is empty or holds a blank or a line end, a transition weight that is
  // not finite) fails with one "ERROR: invalid binary crf model" line; either form fails
  // with more than kMaxModelLabels labels, and a binary lexicon is named as such. A feature
  // table without an empty slot, or with a run of full slots longer than kLongProbeRun,
  // loads after one warning that says what its lookups cost.
  bool Load(const std::string& path);
  // The same over `size` bytes of the caller's memory, which must stay unchanged while the
  // model lives; messages name the model `name`.
  bool LoadMemory(const void* data, size_t size, const std::string& name);

  double rescore(const Sentence& sentence, const std::vector<int>& clique,
                 const std::vector<int>& labels) override;
  double transition(int previous, int current) override;
  void emissions(const Sentence& sentence, const std::vector<int>& clique,
                 std::vector<double>& scores) override;
  std::unique_ptr<TokenScorer> scorer() const override;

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
  // The same values as floats, which every one of them was in the model, for more than
  // kFloatTransitionsAbove labels (empty below): half the bytes, so that the search step's
  // table stays in L1 at a hundred labels. Smaller tables fit as doubles, which the step
  // adds without widening.
  std::vector<float> transitionFloats;
  static constexpr size_t kFloatTransitionsAbove = 32;

  // What a binary model's file ends with (kAbsent for a text model), and the runs of full
  // slots of its feature table, as the load found them.
  FileTrailer trailer;
  ProbeRuns probeRuns;

  // Number of slots of the mapped feature table; 0 for a text model.
  uint32_t slotCount() const { return slotCount_; }

  // The bytes of the transition matrix of a model of `labels` labels.
  static uint64_t TransitionBytes(uint64_t labels);

 private:
  // Whether `labels` labels are within kMaxModelLabels; false after a message saying so.
  bool TransitionsFit(uint64_t labels) const;
  // Load's reading of what `mapping` holds, in the form its first bytes name.
  bool LoadMapping(const std::string& path);
  bool LoadMapped();
  bool Invalid(const std::string& problem) const;
  // Whether the templates, labels and transitions that the load takes can be used; false
  // after an Invalid message.
  bool ValidContents(const std::vector<std::string_view>& templateLines,
                     const std::vector<std::string>& names, const unsigned char* table,
                     uint32_t slots) const;
  void FillTextTransitions();
  void FillTransitionFloats();
  MappedStore mappedStore() const {
    return MappedStore(mapping.data(), mapping.size(), featureTable, slotCount_, labelCount());
  }

  uint32_t slotCount_ = 0;
};

}  // namespace tarsel
