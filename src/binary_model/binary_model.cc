#include "binary_model/binary_model.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

namespace tarsel {

bool BinaryModel::Load(const std::string& path) {
  binary = false;
  // Non-blocking, so that a FIFO named as a model fails at the mapping instead of waiting.
  fd.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    std::cerr << "ERROR: could not open crf model \"" << path << "\"\n";
    return false;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    std::cerr << "ERROR: could not fstat crf model \"" << path << "\"\n";
    return false;
  }
  if (!mapping.map(fd.get(), static_cast<size_t>(st.st_size))) {
    std::perror("mmap");
    std::cerr << "ERROR: could mmap() crf model \"" << path << "\"\n";
    return false;
  }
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
  }
  return ok;
}

bool BinaryModel::LoadMapped() {
  std::cerr << "ERROR: invalid binary crf model \"" << fileName
            << "\": this version reads text models only\n";
  return false;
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
  CRFModel::emissions(sentence, clique, scores);
}

double BinaryModel::rescore(const Sentence& sentence, const std::vector<int>& clique,
                            const std::vector<int>& labels) {
  return CRFModel::rescore(sentence, clique, labels);
}

}  // namespace tarsel
