#pragma once

// The corpus readers under the names the trainer's code uses.

#include "corpus/corpus_reader.h"

namespace tarsel::train {

using corpus::CorpusFormat;
using corpus::CorpusReader;
using corpus::FormatForPath;
using corpus::TagColumn;
using corpus::TaggedSentence;

}  // namespace tarsel::train
