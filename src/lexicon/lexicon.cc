#include "lexicon/lexicon.h"

#include <string_view>
#include <utility>

#include "common/file_descriptor.h"
#include "common/file_kinds.h"
#include "common/little_endian.h"
#include "lexicon/binary_lexicon.h"
#include "lexicon/text_lexicon.h"

namespace tarsel {

Status Lexicon::Load(const std::string& path, const Symbols& tagset,
                     std::unique_ptr<Lexicon>& lexicon) {
  lexicon.reset();
  // Mapped first whatever its form, so that a file that cannot be mapped is told as the
  // binary reader tells it, and so that its first bytes say which form it is.
  FileDescriptor fd;
  Mapping mapping;
  Status status = MapWholeFile(path, "crf lexicon", fd, mapping);
  if (!status.Ok()) return status;
  const unsigned char* data = mapping.data();
  const size_t size = mapping.size();
  const uint32_t magic = size >= 4 ? ReadLE32(data) : 0;
  if (magic == kBinaryModelMagic) {
    return Status::Error("ERROR: \"" + path + "\" is a binary crf model, not a lexicon");
  }
  if (magic == kBinaryLexiconMagic) {
    std::unique_ptr<BinaryLexicon> binary;
    status = BinaryLexicon::Read(path, &tagset, std::move(fd), std::move(mapping), binary);
    lexicon = std::move(binary);
    return status;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view first = text.substr(0, text.find('\n'));
  // A text model's first line, "version: 100", has no tab; a lexicon line has one.
  if (first.starts_with("version:") && first.find('\t') == std::string_view::npos) {
    return Status::Error("ERROR: \"" + path + "\" is a text crf model, not a lexicon");
  }
  // The text reader reads the file itself: nothing maps it while it is used.
  mapping.Reset();
  fd.Reset(-1);
  std::unique_ptr<TextLexicon> textLexicon;
  status = TextLexicon::Load(path, tagset, textLexicon);
  if (!status.Ok()) {
    return status.Fail("ERROR: \"" + path +
                       "\" is not a lexicon: a text lexicon holds a word, a tab and its tags "
                       "on each line");
  }
  lexicon = std::move(textLexicon);
  return status;
}

}  // namespace tarsel
