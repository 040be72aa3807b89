#pragma once

#include <cstdint>

namespace tarsel {

// The magic numbers that open the binary files, as little-endian 32-bit values at offset 0.
// They stand here, and not with their formats, because each loader names the other's file
// when it is given one ("... is a binary lexicon, not a model"): the model and the lexicon
// need each other's number, not each other's format.
constexpr uint32_t kBinaryModelMagic = 0x132A0AB5;    // binary_model/binary_model_file.h
constexpr uint32_t kBinaryLexiconMagic = 0xBFFE1253;  // lexicon/binary_lexicon_file.h
static_assert(kBinaryModelMagic != kBinaryLexiconMagic);

}  // namespace tarsel
