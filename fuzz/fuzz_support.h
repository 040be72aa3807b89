#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "common/feature_rows.h"
#include "common/tokenize.h"
#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "support/reference_scorer.h"

namespace fuzzing {

// An in-memory file holding `bytes`, reached by path as users' files are, so that the
// loaders run their real open, fstat and mmap.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) {
    fd_ = memfd_create("fuzz", MFD_CLOEXEC);
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A decoder of the model at `path`, and whether it loaded; its messages are dropped. A
// failed load keeps what it read, which the harnesses tag with too.
inline std::unique_ptr<tarsel::Decoder> LoadDecoder(const std::string& path, bool* ok = nullptr) {
  auto decoder = std::make_unique<tarsel::Decoder>();
  const bool loaded = decoder->Load(path).Ok();
  if (ok != nullptr) *ok = loaded;
  return decoder;
}

// Tags each line of `text` through the decoder's path, over token views, and the reference's,
// over a feature matrix.
inline void TagLines(const tarsel::Decoder& decoder, const tarsel::Lexicon* lexicon,
                     std::string_view text) {
  std::vector<std::string> tokens;
  std::vector<std::string_view> views;
  std::vector<std::string> tags;
  std::vector<int> labels;
  tarsel::reference::FeatureMatrix matrix;
  const tarsel::ConfidentDecoder confident(decoder);
  tarsel::DecoderState decoding;
  tarsel::ConfidenceState confidence;
  tarsel::ScoredTags scored;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    tarsel::Tokenize(line, views, " ");
    (void)decoder.DecodeTokens(views, lexicon, labels, decoding);
    // Probabilities of whatever the search tags: each token's marginals sum to 1, and the
    // first of the best sequences is the search's.
    if (confident.Tag(views, lexicon, true, 3, scored, decoding, confidence).Ok()) {
      const size_t count = decoder.TaggingModel().LabelCount();
      for (size_t t = 0; t < views.size(); ++t) {
        double sum = 0.0;
        for (size_t c = 0; c < count; ++c) sum += scored.marginals[t * count + c];
        if (std::fabs(sum - 1.0) > 1e-9) __builtin_trap();
      }
      if (!std::equal(scored.labels.begin(), scored.labels.end(), scored.sequences.begin())) {
        __builtin_trap();
      }
    }
    tarsel::Tokenize(line, tokens, " ");
    tarsel::reference::BuildFeatureMatrix(tokens, matrix);
    tags.clear();
    (void)tarsel::reference::Decode(decoder, matrix, lexicon, 0, tags);
  }
}

inline const char* kSentences =
    "The cat sat on the mat .\n"
    "\n"
    "a\n"
    "New York 's 3,5 \xc3\xa9t\xc3\xa9 well-known \x80x B U00:the\n";

}  // namespace fuzzing
