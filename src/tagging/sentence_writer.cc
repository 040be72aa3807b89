#include "tagging/sentence_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/utf8.h"

namespace tarsel {

void WriteJsonString(OutputBuffer& output, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  output.Append('"');
  size_t run = 0;  // bytes from here on that go out as they are
  for (size_t k = 0; k < text.size();) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      const size_t length = byte < 0x80 ? 1 : Utf8Length(text.substr(k));
      if (length > 0) {
        k += length;
        run += length;
        continue;
      }
    }
    output.Append(text.substr(k - run, run));
    run = 0;
    if (byte == '"' || byte == '\\') {
      output.Append('\\');
      output.Append(static_cast<char>(byte));
    } else {
      const char escape[] = {'\\', 'u', byte < 0x80 ? '0' : 'd', byte < 0x80 ? '0' : 'c',
                             kHex[byte >> 4], kHex[byte & 15]};
      output.Append(std::string_view(escape, sizeof escape));
    }
    ++k;
  }
  output.Append(text.substr(text.size() - run, run));
  output.Append('"');
}

void SentenceWriter::Write(const std::vector<std::string_view>& words,
                           const std::vector<int>& labels) {
  if (options_.format == TagFormat::kJson) {
    output_.Append('{');
    JsonWords(words);
    output_.Append(",\"tags\":");
    JsonTags(labels.data(), labels.size());
    output_.Append("}\n");
    return;
  }
  const bool crfpp = options_.format == TagFormat::kCrfpp;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0 && !crfpp) output_.Append(' ');
    output_.Append(words[i]);
    output_.Append(crfpp ? '\t' : '/');
    output_.Append(labels_[labels[i]]);
    if (crfpp) output_.Append('\n');
  }
  output_.Append('\n');
}

void SentenceWriter::Write(const std::vector<std::string_view>& words, const ScoredTags& scored) {
  const size_t n = words.size();
  const size_t sequences = options_.best > 0 ? scored.SequenceCount() : 1;
  const auto labelsOf = [&](size_t k) {
    return options_.best > 0 ? scored.sequences.data() + k * n : scored.labels.data();
  };
  const auto probabilityOf = [&](size_t k) {
    return options_.best > 0 ? scored.sequenceProbabilities[k] : scored.probability;
  };
  switch (options_.format) {
    case TagFormat::kText:
      for (size_t k = 0; k < sequences; ++k) TextLine(words, scored, labelsOf(k), probabilityOf(k));
      if (options_.best > 0) output_.Append('\n');
      return;
    case TagFormat::kCrfpp:
      for (size_t k = 0; k < sequences; ++k) {
        output_.Append("# ");
        if (options_.best > 0) {
          char digits[24];
          const auto end = std::to_chars(digits, digits + sizeof digits, k).ptr;
          output_.Append(std::string_view(digits, static_cast<size_t>(end - digits)));
          output_.Append(' ');
        }
        Probability(probabilityOf(k));
        output_.Append('\n');
        CrfppBlock(words, scored, labelsOf(k));
      }
      return;
    case TagFormat::kJson:
      output_.Append('{');
      JsonWords(words);
      output_.Append(",\"tags\":");
      JsonTags(scored.labels.data(), n);
      WriteJsonScores(scored, n);
      output_.Append("}\n");
      return;
    case TagFormat::kConllu:  // WriteConllu's
      return;
  }
}

void SentenceWriter::WriteJsonScores(const ScoredTags& scored, size_t n) {
  output_.Append(",\"probability\":");
  JsonNumber(scored.probability);
  if (options_.verbose > 0) JsonMarginals(scored, scored.labels.data(), n, true);
  if (options_.best == 0) return;
  output_.Append(",\"sequences\":[");
  for (size_t k = 0; k < scored.SequenceCount(); ++k) {
    const int* labels = scored.sequences.data() + k * n;
    if (k > 0) output_.Append(',');
    output_.Append("{\"tags\":");
    JsonTags(labels, n);
    output_.Append(",\"probability\":");
    JsonNumber(scored.sequenceProbabilities[k]);
    if (options_.verbose > 0) JsonMarginals(scored, labels, n, false);
    output_.Append('}');
  }
  output_.Append(']');
}

void SentenceWriter::WriteFailed(const std::vector<std::string_view>& words) {
  if (options_.format != TagFormat::kJson) {
    output_.Append('\n');
    return;
  }
  output_.Append('{');
  JsonWords(words);
  output_.Append(",\"tags\":null}\n");
}

void SentenceWriter::WriteConllu(std::string_view sentence, const std::vector<ConlluWord>& words,
                                 const int* labels, const double* marginals) {
  const std::string_view attribute =
      options_.column == ConlluColumn::kUpos ? "UposProb=" : "XposProb=";
  size_t written = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const ConlluWord& word = words[i];
    output_.Append(sentence.substr(written, word.columnBegin - written));
    output_.Append(labels == nullptr ? std::string_view("_") : labels_[labels[i]]);
    written = word.columnEnd;
    if (marginals == nullptr) continue;
    output_.Append(sentence.substr(written, word.miscBegin - written));
    // The other attributes as they were, an old probability of this column left out.
    const std::string_view misc = sentence.substr(word.miscBegin, word.miscEnd - word.miscBegin);
    size_t start = 0;
    while (misc != "_" && start < misc.size()) {
      size_t bar = misc.find('|', start);
      if (bar == std::string_view::npos) bar = misc.size();
      const std::string_view item = misc.substr(start, bar - start);
      if (!item.starts_with(attribute)) {
        output_.Append(item);
        output_.Append('|');
      }
      start = bar + 1;
    }
    output_.Append(attribute);
    Probability(marginals[i]);
    written = word.miscEnd;
  }
  output_.Append(sentence.substr(written));
}

void SentenceWriter::TextLine(const std::vector<std::string_view>& words, const ScoredTags& scored,
                              const int* labels, double probability) {
  Probability(probability);
  output_.Append('\t');
  const size_t count = labels_.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) output_.Append(' ');
    output_.Append(words[i]);
    output_.Append('/');
    output_.Append(labels_[labels[i]]);
    if (options_.verbose == 0) continue;
    const double* marginals = &scored.marginals[i * count];
    output_.Append('/');
    Probability(marginals[labels[i]]);
    if (options_.verbose < 2) continue;
    for (size_t c = 0; c < count; ++c) {
      output_.Append('|');
      output_.Append(labels_[c]);
      output_.Append('/');
      Probability(marginals[c]);
    }
  }
  output_.Append('\n');
}

void SentenceWriter::CrfppBlock(const std::vector<std::string_view>& words,
                                const ScoredTags& scored, const int* labels) {
  const size_t count = labels_.size();
  for (size_t i = 0; i < words.size(); ++i) {
    output_.Append(words[i]);
    output_.Append('\t');
    output_.Append(labels_[labels[i]]);
    if (options_.verbose > 0) {
      const double* marginals = &scored.marginals[i * count];
      output_.Append('/');
      Probability(marginals[labels[i]]);
      if (options_.verbose > 1) {
        for (size_t c = 0; c < count; ++c) {
          output_.Append('\t');
          output_.Append(labels_[c]);
          output_.Append('/');
          Probability(marginals[c]);
        }
      }
    }
    output_.Append('\n');
  }
  output_.Append('\n');
}

void SentenceWriter::Probability(double p) {
  // Six decimals as printf's %f rounds them. For p in [0, 1], p x 1e6 is within 2^-33 of its
  // exact value, so it rounds the same way unless it lies about that close to a half; those
  // take the general path.
  if (p >= 0.0 && p < 4.99e-7) {  // most labels' marginals
    output_.Append("0.000000");
    return;
  }
  if (p >= 0.0 && p <= 1.0) {
    const double scaled = p * 1e6;
    const auto whole = static_cast<uint32_t>(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) > 1e-9) {
      uint32_t units = whole + (fraction > 0.5 ? 1 : 0);
      static constexpr char kPairs[] =
          "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
          "8081828384858687888990919293949596979899";
      char digits[8];
      for (int k = 6; k >= 2; k -= 2) {
        const size_t pair = units % 100;
        units /= 100;
        digits[k] = kPairs[2 * pair];
        digits[k + 1] = kPairs[2 * pair + 1];
      }
      digits[1] = '.';
      digits[0] = static_cast<char>('0' + units);
      output_.Append(std::string_view(digits, sizeof digits));
      return;
    }
  }
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, p, std::chars_format::fixed, 6);
  output_.Append(std::string_view(digits, static_cast<size_t>(end.ptr - digits)));
}

void SentenceWriter::JsonNumber(double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value);
  output_.Append(std::string_view(digits, static_cast<size_t>(end.ptr - digits)));
}

// Valid JSON whatever the bytes: well-formed UTF-8 as it is, quotes, backslashes and control
// characters escaped, and each byte of an ill-formed sequence as the lone surrogate \udcXX
// (the escape Python's "surrogateescape" reads back to the byte).
void SentenceWriter::JsonString(std::string_view text) { WriteJsonString(output_, text); }

void SentenceWriter::JsonWords(const std::vector<std::string_view>& words) {
  output_.Append("\"words\":[");
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) output_.Append(',');
    JsonString(words[i]);
  }
  output_.Append(']');
}

void SentenceWriter::JsonTags(const int* labels, size_t n) {
  output_.Append('[');
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) output_.Append(',');
    JsonString(labels_[labels[i]]);
  }
  output_.Append(']');
}

// "marginals": each token's probability of the labelling's tag; with -v 2 and `all` also
// "label_marginals": each token's labels and their probabilities, in the model's order.
void SentenceWriter::JsonMarginals(const ScoredTags& scored, const int* labels, size_t n,
                                   bool all) {
  const size_t count = labels_.size();
  output_.Append(",\"marginals\":[");
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) output_.Append(',');
    JsonNumber(scored.marginals[i * count + static_cast<size_t>(labels[i])]);
  }
  output_.Append(']');
  if (options_.verbose < 2 || !all) return;
  output_.Append(",\"label_marginals\":[");
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) output_.Append(',');
    output_.Append('{');
    for (size_t c = 0; c < count; ++c) {
      if (c > 0) output_.Append(',');
      JsonString(labels_[c]);
      output_.Append(':');
      JsonNumber(scored.marginals[i * count + c]);
    }
    output_.Append('}');
  }
  output_.Append(']');
}

}  // namespace tarsel
