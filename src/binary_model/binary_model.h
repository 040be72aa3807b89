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

  // Maps `path` and reads it in the form its first bytes name; the status holds the
  // loader's warnings and fails with its message. A binary file that breaks its layout
  // (sections or table outside the file, lines without their line feed, repeated or too
  // many labels, more than kMaxBinaryModelBytes) or holds what cannot be used (a template
  // line of neither "U" nor "B", a label that is empty or holds a blank or a line end, a
  // transition weight that is not finite) fails with one "ERROR: invalid binary crf model"
  // line; either form fails with more than kMaxModelLabels labels, and a binary lexicon is
  // named as such. A feature table without an empty slot, or with a run of full slots longer
  // than kLongProbeRun, loads after one warning that says what its lookups cost.
  Status Load(const std::string& path);
  // The same over `size` bytes of the caller's memory, which must stay unchanged while the
  // model lives; messages name the model `name`.
  Status LoadMemory(const void* data, size_t size, const std::string& name);

  std::unique_ptr<TokenScorer> Scorer() const;

  // Whether the model is the binary form, read in place from its mapping.
  bool IsBinary() const { return binary_; }
  // The mapped file of a binary model (empty for a text model, whose pages are given back
  // once read).
  const Mapping& MappedFile() const { return mapping_; }
  // The first of the binary model's feature table's SlotCount() slots.
  const unsigned char* FeatureSlots() const { return featureTable_; }
  // N x N, row-major: element p * N + y scores label y after label p. Filled after every
  // load, for either form, so that the decoder reads transitions from a flat array.
  const std::vector<double>& Transitions() const { return transitions_; }
  // The same values as floats, which every one of them was in the model, for more than
  // kFloatTransitionsAbove labels (empty below): half the bytes, so that the search step's
  // table stays in L1 at a hundred labels. Smaller tables fit as doubles, which the step
  // adds without widening.
  const std::vector<float>& TransitionFloats() const { return transitionFloats_; }
  static constexpr size_t kFloatTransitionsAbove = 32;

  // What a binary model's file ends with (kAbsent for a text model), and the runs of full
  // slots of its feature table, as the load found them.
  const FileTrailer& Trailer() const { return trailer_; }
  const ProbeRuns& TableProbeRuns() const { return probeRuns_; }

  // Number of slots of the mapped feature table; 0 for a text model.
  uint32_t SlotCount() const { return slotCount_; }
  // The binary model's feature table as the scorer reads it.
  MappedStore MappedWeights() const {
    return MappedStore(mapping_.data(), mapping_.size(), featureTable_, slotCount_, LabelCount());
  }

  // The bytes of the transition matrix of a model of `labels` labels.
  static uint64_t TransitionBytes(uint64_t labels);

 private:
  // Whether `labels` labels are within kMaxModelLabels; a failed status saying so otherwise.
  Status TransitionsFit(uint64_t labels) const;
  // Load's reading of what the mapping holds, in the form its first bytes name.
  Status LoadMapping(const std::string& path);
  Status LoadMapped();
  Status Invalid(const std::string& problem) const;
  // Whether the templates, labels and transitions that the load takes can be used; an
  // Invalid status when they cannot.
  Status ValidContents(const std::vector<std::string_view>& templateLines,
                       const std::vector<std::string>& names, const unsigned char* table,
                       uint32_t slots) const;
  // The transition matrix from the entry "B" (all 0.0 without one), or from a text model's
  // weights.
  void FillBinaryTransitions();
  void FillTextTransitions();
  void FillTransitionFloats();

  bool binary_ = false;
  FileDescriptor fd_;
  Mapping mapping_;
  const unsigned char* featureTable_ = nullptr;
  std::vector<double> transitions_;
  std::vector<float> transitionFloats_;
  FileTrailer trailer_;
  ProbeRuns probeRuns_;
  uint32_t slotCount_ = 0;
};

}  // namespace tarsel
