// The C++ interface over the tagger's classes: their messages are captured and come back as
// Error or as the model's warnings.

#include "rer_udarod/rer_udarod.hpp"

#include <sstream>

#include "common/file_descriptor.h"
#include "common/messages.h"
#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "lexicon/binary_lexicon.h"

namespace rer_udarod {

namespace detail {

struct ModelData {
  std::unique_ptr<tarsel::Decoder> decoder;
  std::unique_ptr<tarsel::BinaryLexicon> lexicon;
  std::unique_ptr<tarsel::ConfidentDecoder> confident;
  std::string name;
  std::vector<std::string> warnings;
};

struct TaggerState {
  tarsel::DecoderState decoding;
  tarsel::ConfidenceState confidence;
  tarsel::ScoredTags scored;
  std::vector<int> labels;
};

}  // namespace detail

namespace {

// The captured messages without their last newline.
std::string Text(const std::ostringstream& messages) {
  std::string text = messages.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Finishes a load that `load` began while capturing its messages: the lexicon, the checks
// the commands make, the warnings kept.
template <class Load>
Model LoadModel(Load&& load, const std::string& name, const std::string& lexiconPath) {
  // A program's signals are its own: no handler for a mapped file cut short.
  tarsel::Mapping::SetWatching(false);
  auto data = std::make_shared<detail::ModelData>();
  data->name = name;
  std::ostringstream messages;
  {
    tarsel::MessageCapture capture(messages);
    data->decoder = load();
    if (data->decoder->model.loaded && data->decoder->model.labelCount() == 0) {
      tarsel::ErrorStream() << "ERROR: model \"" << name << "\" has no labels\n";
    }
    if (data->decoder->model.loaded && data->decoder->model.labelCount() > 0 &&
        !lexiconPath.empty()) {
      data->lexicon = std::make_unique<tarsel::BinaryLexicon>(lexiconPath, &data->decoder->tagset);
    }
  }
  const bool ok = data->decoder->model.loaded && data->decoder->model.labelCount() > 0 &&
                  (lexiconPath.empty() || data->lexicon->loaded);
  if (!ok) throw Error(Text(messages));
  std::istringstream lines(messages.str());
  for (std::string line; std::getline(lines, line);) data->warnings.push_back(line);
  data->confident = std::make_unique<tarsel::ConfidentDecoder>(*data->decoder);
  return Model(std::move(data));
}

}  // namespace

Model Model::Open(const std::string& modelPath, const std::string& lexiconPath) {
  return LoadModel([&] { return std::make_unique<tarsel::Decoder>(modelPath); }, modelPath,
                   lexiconPath);
}

Model Model::FromMemory(const void* data, std::size_t size, const std::string& lexiconPath) {
  static const std::string kName = "<memory>";
  return LoadModel([&] { return std::make_unique<tarsel::Decoder>(data, size, kName); }, kName,
                   lexiconPath);
}

const std::vector<std::string>& Model::labels() const { return data_->decoder->model.labels; }

const std::vector<std::string>& Model::warnings() const { return data_->warnings; }

Tagger::Tagger(const Model& model)
    : model_(model), state_(std::make_unique<detail::TaggerState>()) {}
Tagger::~Tagger() = default;
Tagger::Tagger(Tagger&&) noexcept = default;
Tagger& Tagger::operator=(Tagger&&) noexcept = default;

std::vector<int> Tagger::Tag(const std::vector<std::string_view>& tokens) {
  const detail::ModelData& data = *model_.data_;
  std::ostringstream messages;
  bool tagged = false;
  {
    tarsel::MessageCapture capture(messages);
    tagged = data.decoder->decodeTokens(tokens, data.lexicon.get(), state_->labels,
                                        state_->decoding);
  }
  if (!tagged) throw Error(Text(messages));
  return state_->labels;
}

std::vector<std::string> Tagger::TagNames(const std::vector<std::string_view>& tokens) {
  const std::vector<std::string>& names = model_.labels();
  std::vector<std::string> tags;
  for (int label : Tag(tokens)) tags.push_back(names[static_cast<size_t>(label)]);
  return tags;
}

Confidence Tagger::Probabilities(const std::vector<std::string_view>& tokens, bool marginals,
                                 std::size_t best) {
  const detail::ModelData& data = *model_.data_;
  std::ostringstream messages;
  bool tagged = false;
  {
    tarsel::MessageCapture capture(messages);
    tagged = data.confident->UsableCostFactor(data.name) &&
             data.confident->Tag(tokens, data.lexicon.get(), marginals, best, state_->scored,
                                 state_->decoding, state_->confidence);
  }
  if (!tagged) throw Error(Text(messages));
  const tarsel::ScoredTags& scored = state_->scored;
  Confidence out;
  out.labels = scored.labels;
  out.probability = scored.probability;
  out.marginals = scored.marginals;
  const size_t n = tokens.size();
  for (size_t k = 0; k < scored.sequenceCount(); ++k) {
    const auto first = scored.sequences.begin() + static_cast<long>(k * n);
    out.best.push_back({std::vector<int>(first, first + static_cast<long>(n)),
                        scored.sequenceProbabilities[k]});
  }
  return out;
}

std::vector<std::string> Tag(const Model& model, const std::vector<std::string_view>& tokens) {
  // The tagger of the model this thread tagged with last: it keeps that model loaded until
  // the thread tags with another or ends.
  thread_local std::unique_ptr<Tagger> tagger;
  if (tagger == nullptr || &tagger->model().labels() != &model.labels()) {
    tagger = std::make_unique<Tagger>(model);
  }
  return tagger->TagNames(tokens);
}

const char* Version() { return RER_UDAROD_VERSION; }

}  // namespace rer_udarod
