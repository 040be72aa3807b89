#pragma once

#include <string>
#include <vector>

#include "binary_model/binary_model_file.h"
#include "common/file_descriptor.h"
#include "model/crf_model.h"

namespace tarsel {

// The model the decoder holds, whatever the file's form: a file that begins with the
// binary model magic is mapped and scored in place; any other is read as a CRF++ text
// model and scored as one.
class BinaryModel : public CRFModel {
 public:
  BinaryModel() = default;

  // Maps `path` and reads it in the form its first bytes name; false after the loader's
  // message on standard error.
  bool Load(const std::string& path);

  double rescore(const Sentence& sentence, const std::vector<int>& clique,
                 const std::vector<int>& labels) override;
  double transition(int previous, int current) override;
  void emissions(const Sentence& sentence, const std::vector<int>& clique,
                 std::vector<double>& scores) override;

  bool binary = false;
  FileDescriptor fd;
  Mapping mapping;
  const unsigned char* header = nullptr;
  const unsigned char* featureTable = nullptr;
  // N x N, row-major: element p * N + y scores label y after label p. Filled after every
  // load, for either form, so that the decoder reads transitions from a flat array.
  std::vector<double> transitions;

 private:
  bool LoadMapped();
  void FillTextTransitions();
};

}  // namespace tarsel
