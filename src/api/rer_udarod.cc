// The C++ interface over the tagger's classes: the statuses they return come back as Error
// or as the model's warnings.

#include "rer_udarod/rer_udarod.hpp"


#include "api/model_data.h"
#include "common/file_descriptor.h"
#include "common/messages.h"
#include "common/model_names.h"

namespace rer_udarod {

namespace detail {

[[noreturn]] void MovedFrom(const char* what) {
  throw Error(std::string("ERROR: this ") + what +
              " was moved from and holds no model: use the object it was moved to");
}

void CheckFiles(const ModelData& data) {
  std::string line = data.decoder->TaggingModel().MappedFile().ChangedLine();
  if (line.empty() && data.lexicon != nullptr) line = data.lexicon->ChangedLine();
  if (!line.empty()) throw FileChanged(line);
}

}  // namespace detail

namespace {

// A path with a NUL byte in it would be opened cut at the NUL: refused, the NUL shown as \0.
void CheckPath(const char* what, const std::string& path) {
  if (path.find('\0') == std::string::npos) return;
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  throw Error(std::string("ERROR: the ") + what + " path \"" + shown +
              "\" holds a NUL byte, which no file name can");
}

// Finishes a load that `load` began on an empty decoder: the lexicon, the checks the
// commands make, the warnings kept.
template <class Load>
Model LoadModel(Load&& load, const std::string& name, const std::string& lexiconPath,
                std::string language) {
  // A file cut short under a program must not end it: its calls throw FileChanged instead.
  tarsel::Mapping::SetRecovering(true);
  auto data = std::make_shared<detail::ModelData>();
  data->name = name;
  data->language = std::move(language);
  data->decoder = std::make_unique<tarsel::Decoder>();
  tarsel::Status status = load(*data->decoder);
  if (status.Ok() && data->decoder->TaggingModel().LabelCount() == 0) {
    status.Fail("ERROR: model \"" + name + "\" has no labels");
  }
  if (status.Ok() && !lexiconPath.empty()) {
    status.Add(tarsel::Lexicon::Load(lexiconPath, data->decoder->Tagset(), data->lexicon));
  }
  detail::CheckFiles(*data);
  if (!status.Ok()) throw Error(status.Message());
  data->warnings = status.Lines();
  data->confident = std::make_unique<tarsel::ConfidentDecoder>(*data->decoder);
  return Model(std::move(data));
}

}  // namespace

Model Model::Open(const std::string& modelPath, const std::string& lexiconPath) {
  CheckPath("model", modelPath);
  CheckPath("lexicon", lexiconPath);
  return LoadModel([&](tarsel::Decoder& decoder) { return decoder.Load(modelPath); },
                   modelPath, lexiconPath, tarsel::ModelLanguage(modelPath));
}

Model Model::FromMemory(const void* data, std::size_t size, const std::string& lexiconPath) {
  CheckPath("lexicon", lexiconPath);
  if (data == nullptr && size > 0) {
    throw Error("ERROR: the model from memory is a null pointer with a size of " +
                std::to_string(size) + " bytes");
  }
  static const std::string kName = "<memory>";
  return LoadModel(
      [&](tarsel::Decoder& decoder) { return decoder.LoadMemory(data, size, kName); }, kName,
      lexiconPath, "");
}

namespace {
const std::vector<std::string> kNone;
}  // namespace

const std::vector<std::string>& Model::labels() const {
  return data_ != nullptr ? data_->decoder->TaggingModel().Labels() : kNone;
}

const std::vector<std::string>& Model::warnings() const {
  return data_ != nullptr ? data_->warnings : kNone;
}

Tagger::Tagger(const Model& model) : model_(model) {
  if (model_.data_ == nullptr) detail::MovedFrom("Model");
  state_ = std::make_unique<detail::TaggerState>();
}
Tagger::~Tagger() = default;
Tagger::Tagger(Tagger&&) noexcept = default;
Tagger& Tagger::operator=(Tagger&&) noexcept = default;

std::vector<int> Tagger::Tag(const std::vector<std::string_view>& tokens) {
  if (state_ == nullptr) detail::MovedFrom("Tagger");
  const detail::ModelData& data = *model_.data_;
  const tarsel::Status status =
      data.decoder->DecodeTokens(tokens, data.lexicon.get(), state_->labels, state_->decoding);
  detail::CheckFiles(data);
  if (!status.Ok()) throw Error(status.Message());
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
  if (state_ == nullptr) detail::MovedFrom("Tagger");
  const detail::ModelData& data = *model_.data_;
  tarsel::Status status = data.confident->UsableCostFactor(data.name);
  if (status.Ok()) {
    status = data.confident->Tag(tokens, data.lexicon.get(), marginals, best, state_->scored,
                                 state_->decoding, state_->confidence);
  }
  detail::CheckFiles(data);
  if (!status.Ok()) throw Error(status.Message());
  const tarsel::ScoredTags& scored = state_->scored;
  Confidence out;
  out.labels = scored.labels;
  out.probability = scored.probability;
  out.marginals = scored.marginals;
  const size_t n = tokens.size();
  for (size_t k = 0; k < scored.SequenceCount(); ++k) {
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
