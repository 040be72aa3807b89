#pragma once

// A second, plain scoring of a model over rows of strings, for the tests, fuzzers and
// benchmarks to hold the tagger's own path against: templates expanded item by item,
// features looked up one at a time, and a Viterbi search of its own. Nothing here is fast,
// and nothing of the tagger depends on it.

#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model.h"
#include "common/status.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "model/crf_model.h"
#include "model/crfpp_template.h"
#include "model/feature_table.h"

namespace tarsel::reference {

// One feature row per token, in token order; column 0 of a row is the token itself. A row
// may have any number of columns.
using FeatureMatrix = std::vector<std::vector<std::string>>;

// Makes `matrix` hold the 12 feature columns of each token. Rows and strings already in
// `matrix` are reused.
void BuildFeatureMatrix(const std::vector<std::string>& tokens, FeatureMatrix& matrix);

// Appends the expansion of `tpl` at row `row` (below matrix.size()) to `out`: each item's
// prefix, then its column of row `row` + item.row, or the boundary token "_B-d" / "_B+d"
// outside the sentence; then the suffix. A column the row does not have is reported on
// standard error ("ERROR: invalid column C in template "T""), `out` left as it was, and
// false returned.
bool ExpandTemplate(const CRFPPTemplate& tpl, const FeatureMatrix& matrix, size_t row,
                    std::string& out);

// The feature string of `tpl` at the token in clique slot `position`; "" after an
// invalid-column message, or when that slot holds no row of the sentence.
std::string ApplyToClique(const CRFPPTemplate& tpl, const FeatureMatrix& matrix,
                          const std::vector<int>& clique, int position);

// The clique of token t of a sentence of `tokens` tokens, as the decoder builds it: slot k
// holds row t - offset + k, or -1 outside the sentence.
std::vector<int> CliqueAt(const CRFModel& model, size_t t, size_t tokens);

// Replaces `scores` by the N unigram scores of the clique's current token; all 0 for a
// clique that is not the model's size or whose current slot holds no row. A text model
// scores from its weights (bigram templates expanded too, adding nothing), a binary one
// from its mapping.
void Emissions(const CRFModel& model, const FeatureMatrix& matrix, const std::vector<int>& clique,
               std::vector<double>& scores);
void Emissions(const BinaryModel& model, const FeatureMatrix& matrix,
               const std::vector<int>& clique, std::vector<double>& scores);

// Local score of one labelling (a label per clique slot) at the clique's current token:
// unigram features' weights for the current label, the others' for the pair with the
// previous slot's label (none when that slot lies outside the sentence).
double Rescore(const CRFModel& model, const FeatureMatrix& matrix, const std::vector<int>& clique,
               const std::vector<int>& labels);
double Rescore(const BinaryModel& model, const FeatureMatrix& matrix,
               const std::vector<int>& clique, const std::vector<int>& labels);

// Score of label `current` following label `previous`: a text model's "B" weights, a binary
// model's transition matrix; 0.0 outside the labels.
double Transition(const CRFModel& model, int previous, int current);
double Transition(const BinaryModel& model, int previous, int current);

// Looks `feature` up in a binary model's mapped table: when it is there, replaces
// `expanded` by its weights (N for a label entry, N x N for a string that begins with "B")
// and returns true. False for an absent feature, and for a text model after a message.
bool Weights(const BinaryModel& model, const std::string& feature, std::vector<double>& expanded);

// The id of `key` in `table`; throws std::out_of_range when it is absent.
int IdOf(const FeatureTable& table, std::string_view key);

// The best labelling of `matrix` under the decoder's model by a search of its own, the
// lexicon's tags looked up for column `wordColumn` ("" where a row has none). The tie rules
// and messages are the tagger's: a failed status leaves `tags` as it was.
Status Decode(const Decoder& decoder, const FeatureMatrix& matrix, const Lexicon* lexicon,
              int wordColumn, std::vector<std::string>& tags);

// A text model read by the text reader alone, and open to hand-made contents: for tests of
// what reads or writes a model.
class TextModel : public CRFModel {
 public:
  // Reads `path` as a CRF++ text model; a file that cannot be read fails with
  // "ERROR: <path>, <reason>".
  Status Load(const std::string& path);
  // The same over bytes, the model named `name`.
  Status Parse(std::string_view text, const std::string& name = "");

  using CRFModel::bigramFeatureId_;
  using CRFModel::cliqueOffset_;
  using CRFModel::cliqueSize_;
  using CRFModel::costFactor_;
  using CRFModel::featureIds_;
  using CRFModel::labelIds_;
  using CRFModel::labels_;
  using CRFModel::templates_;
  using CRFModel::weights_;
};

}  // namespace tarsel::reference
