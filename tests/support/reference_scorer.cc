#include "support/reference_scorer.h"

#include <cerrno>
#include <iostream>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

#include "common/feature_rows.h"
#include "common/file_descriptor.h"
#include "common/messages.h"

namespace tarsel::reference {

void BuildFeatureMatrix(const std::vector<std::string>& tokens, FeatureMatrix& matrix) {
  matrix.resize(tokens.size());
  for (size_t t = 0; t < tokens.size(); ++t) BuildFeatureRow(tokens[t], matrix[t]);
}

bool ExpandTemplate(const CRFPPTemplate& tpl, const FeatureMatrix& matrix, size_t row,
                    std::string& out) {
  const size_t start = out.size();
  const long count = static_cast<long>(matrix.size());
  for (const TemplateItem& item : tpl.items) {
    out += item.prefix;
    const long target = static_cast<long>(row) + item.row;
    if (target < 0) {
      out += "_B-" + std::to_string(-target);
    } else if (target >= count) {
      out += "_B+" + std::to_string(target - count + 1);
    } else if (item.column < 0 ||
               static_cast<size_t>(item.column) >= matrix[static_cast<size_t>(target)].size()) {
      std::cerr << "ERROR: invalid column " << item.column << " in template \"" << tpl.text
                    << "\"\n";
      out.resize(start);
      return false;
    } else {
      out += matrix[static_cast<size_t>(target)][static_cast<size_t>(item.column)];
    }
  }
  out += tpl.suffix;
  return true;
}

std::string ApplyToClique(const CRFPPTemplate& tpl, const FeatureMatrix& matrix,
                          const std::vector<int>& clique, int position) {
  std::string out;
  if (position < 0 || static_cast<size_t>(position) >= clique.size()) return out;
  const int current = clique[static_cast<size_t>(position)];
  if (current < 0 || static_cast<size_t>(current) >= matrix.size()) return out;
  ExpandTemplate(tpl, matrix, static_cast<size_t>(current), out);
  return out;
}

std::vector<int> CliqueAt(const CRFModel& model, size_t t, size_t tokens) {
  const int size = model.CliqueSize();
  std::vector<int> clique(size > 0 ? static_cast<size_t>(size) : 0);
  for (int k = 0; k < size; ++k) {
    const long row = static_cast<long>(t) - model.CliqueOffset() + k;
    clique[static_cast<size_t>(k)] =
        row >= 0 && row < static_cast<long>(tokens) ? static_cast<int>(row) : -1;
  }
  return clique;
}

namespace {

// Whether `clique` can be scored: the right size, and the current token inside it.
bool UsableClique(const CRFModel& model, const std::vector<int>& clique) {
  const int offset = model.CliqueOffset();
  return offset >= 0 && static_cast<long>(clique.size()) == model.CliqueSize() &&
         offset < model.CliqueSize() && clique[static_cast<size_t>(offset)] >= 0;
}

template <class Store>
void StoreEmissions(const Store& store, const CRFModel& model, const FeatureMatrix& matrix,
                    const std::vector<int>& clique, std::vector<double>& scores) {
  const size_t n = model.LabelCount();
  scores.assign(n, 0.0);
  if (!UsableClique(model, clique)) return;
  const auto current = static_cast<size_t>(clique[static_cast<size_t>(model.CliqueOffset())]);
  std::vector<float> scratch(n);
  std::string feature;
  for (const CRFPPTemplate& tpl : model.Templates()) {
    if (tpl.type != 0 && !Store::kExpandsBigramTemplates) continue;
    feature.clear();
    ExpandTemplate(tpl, matrix, current, feature);
    if (tpl.type != 0 || store.ScoresNothing()) continue;
    typename Store::Entry entry{};
    if (store.Find(feature, entry)) store.Add(&entry, 1, scratch.data(), scores.data());
  }
}

template <class Store>
double StoreRescore(const Store& store, const CRFModel& model, const FeatureMatrix& matrix,
                    const std::vector<int>& clique, const std::vector<int>& labels) {
  const size_t n = model.LabelCount();
  if (!UsableClique(model, clique) || labels.size() != clique.size()) return 0.0;
  const auto offset = static_cast<size_t>(model.CliqueOffset());
  const int label = labels[offset];
  const int previous = offset >= 1 && clique[offset - 1] >= 0 ? labels[offset - 1] : -1;
  if (label < 0 || static_cast<size_t>(label) >= n) return 0.0;
  double sum = 0.0;
  std::string feature;
  for (const CRFPPTemplate& tpl : model.Templates()) {
    feature.clear();
    ExpandTemplate(tpl, matrix, static_cast<size_t>(clique[offset]), feature);
    typename Store::Entry entry{};
    if (store.ScoresNothing() || !store.Find(feature, entry)) continue;
    if (tpl.type == 0) {
      sum += store.Weight(feature, entry, static_cast<size_t>(label));
    } else if (previous >= 0 && static_cast<size_t>(previous) < n) {
      sum += store.Weight(feature, entry,
                          static_cast<size_t>(previous) * n + static_cast<size_t>(label));
    }
  }
  return sum;
}

}  // namespace

void Emissions(const CRFModel& model, const FeatureMatrix& matrix, const std::vector<int>& clique,
               std::vector<double>& scores) {
  StoreEmissions(model.TextWeights(), model, matrix, clique, scores);
}

void Emissions(const BinaryModel& model, const FeatureMatrix& matrix,
               const std::vector<int>& clique, std::vector<double>& scores) {
  if (!model.IsBinary()) {
    Emissions(static_cast<const CRFModel&>(model), matrix, clique, scores);
    return;
  }
  StoreEmissions(model.MappedWeights(), model, matrix, clique, scores);
}

double Rescore(const CRFModel& model, const FeatureMatrix& matrix, const std::vector<int>& clique,
               const std::vector<int>& labels) {
  return StoreRescore(model.TextWeights(), model, matrix, clique, labels);
}

double Rescore(const BinaryModel& model, const FeatureMatrix& matrix,
               const std::vector<int>& clique, const std::vector<int>& labels) {
  if (!model.IsBinary()) return Rescore(static_cast<const CRFModel&>(model), matrix, clique, labels);
  return StoreRescore(model.MappedWeights(), model, matrix, clique, labels);
}

double Transition(const CRFModel& model, int previous, int current) {
  const int bigram = model.BigramFeatureId();
  if (bigram < 0) return 0.0;
  const size_t n = model.LabelCount();
  const size_t index = static_cast<size_t>(previous) * n + static_cast<size_t>(bigram) +
                       static_cast<size_t>(current);
  if (previous < 0 || current < 0 || index >= model.Weights().size()) return 0.0;
  return static_cast<double>(model.Weights()[index]);
}

double Transition(const BinaryModel& model, int previous, int current) {
  const size_t n = model.LabelCount();
  if (previous < 0 || current < 0 || static_cast<size_t>(previous) >= n ||
      static_cast<size_t>(current) >= n) {
    return 0.0;
  }
  return model.Transitions()[static_cast<size_t>(previous) * n + static_cast<size_t>(current)];
}

bool Weights(const BinaryModel& model, const std::string& feature, std::vector<double>& expanded) {
  if (!model.IsBinary()) {
    std::cerr << "ERROR: called Weights() on a non binary model\n";
    return false;
  }
  const MappedStore store = model.MappedWeights();
  RecordSpan entry;
  if (!store.Find(feature, entry)) return false;
  store.Expand(feature, entry, expanded);
  return true;
}

int IdOf(const FeatureTable& table, std::string_view key) {
  const int* id = table.Find(key);
  if (id == nullptr) throw std::out_of_range("IdOf");
  return *id;
}

namespace {

Status UnexpectedLabel(long label) {
  return Status::Error("ERROR: unexpected label (" + std::to_string(label) +
                       ") from lexicon, please check that it is compatible with model.");
}

// The labels (from 0) the lexicon allows row t, or every label without one; fails as the
// tagger does when it allows none.
Status AllowedLabels(const Decoder& decoder, const FeatureMatrix& matrix, size_t t,
                     const Lexicon* lexicon, int wordColumn, std::vector<long>& allowed) {
  const std::vector<std::string>& row = matrix[t];
  const std::string word = wordColumn >= 0 && static_cast<size_t>(wordColumn) < row.size()
                               ? row[static_cast<size_t>(wordColumn)]
                               : std::string();
  std::vector<int> ids;
  if (lexicon != nullptr) {
    lexicon->GetTagsForWord(word, ids);
  } else {
    for (size_t c = 0; c < decoder.TaggingModel().LabelCount(); ++c) {
      ids.push_back(static_cast<int>(c + 1));
    }
  }
  if (ids.empty()) return Status::Error("ERROR: no tag allowed for word \"" + word + "\"");
  allowed.clear();
  for (int id : ids) allowed.push_back(id - 1L);
  return Status();
}

}  // namespace

Status Decode(const Decoder& decoder, const FeatureMatrix& matrix, const Lexicon* lexicon,
              int wordColumn, std::vector<std::string>& tags) {
  const BinaryModel& model = decoder.TaggingModel();
  const size_t n = matrix.size();
  const long count = static_cast<long>(model.LabelCount());
  if (n == 0) {
    tags.clear();
    return Status();
  }
  Status status = decoder.BackPointersFit(n);
  if (!status.Ok()) return status;
  std::vector<std::vector<long>> allowed(n);
  // score[t][c] = max over allowed p of (score[t-1][p] + emission[t][c]) + transition(p, c),
  // the earliest p of the list winning among equals.
  std::vector<std::vector<double>> score(n, std::vector<double>(static_cast<size_t>(count)));
  std::vector<std::vector<long>> back(n, std::vector<long>(static_cast<size_t>(count), -1));
  std::vector<double> emission;
  for (size_t t = 0; t < n; ++t) {
    status = AllowedLabels(decoder, matrix, t, lexicon, wordColumn, allowed[t]);
    if (!status.Ok()) return status;
    Emissions(model, matrix, CliqueAt(model, t, n), emission);
    for (long c : allowed[t]) {
      if (t == 0) {
        if (c >= 0 && c < count) score[0][static_cast<size_t>(c)] = emission[static_cast<size_t>(c)];
        continue;
      }
      if (c < 0 || c >= count) return UnexpectedLabel(c);
      for (long p : allowed[t - 1]) {
        if (p < 0 || p >= count) return UnexpectedLabel(p);
        const double candidate =
            (score[t - 1][static_cast<size_t>(p)] + emission[static_cast<size_t>(c)]) +
            Transition(model, static_cast<int>(p), static_cast<int>(c));
        long& from = back[t][static_cast<size_t>(c)];
        if (from < 0 || candidate > score[t][static_cast<size_t>(c)]) {
          score[t][static_cast<size_t>(c)] = candidate;
          from = p;
        }
      }
    }
  }
  long last = -1;
  for (long c : allowed[n - 1]) {
    if (c < 0 || c >= count) return UnexpectedLabel(c);
    if (last < 0 || score[n - 1][static_cast<size_t>(c)] > score[n - 1][static_cast<size_t>(last)]) {
      last = c;
    }
  }
  tags.assign(n, std::string());
  for (size_t t = n; t-- > 0;) {
    tags[t] = model.Labels()[static_cast<size_t>(last)];
    last = back[t][static_cast<size_t>(last)];
  }
  return status;
}

Status TextModel::Load(const std::string& path) {
  fileName_ = path;
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string data;
  if (file.Get() >= 0 && !ReadWholeFile(file.Get(), data)) file.Reset(-1);
  if (file.Get() < 0) return Status::Error("ERROR: " + path + ", " + std::strerror(errno));
  return ParseText(data.data(), data.size());
}

Status TextModel::Parse(std::string_view text, const std::string& name) {
  fileName_ = name;
  return ParseText(text.data(), text.size());
}

}  // namespace tarsel::reference
