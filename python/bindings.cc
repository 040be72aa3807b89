// rer_udarod._rer_udarod: the Tagger over the public C++ interface, and the compilers and the
// trainer through the entry points that their commands call.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "common/file_descriptor.h"
#include "common/model_names.h"
#include "common/standard_streams.h"
#include "common/utf8.h"
#include "compile_lexicon.h"
#include "compile_model.h"
#include "rer_udarod/rer_udarod.hpp"
#include "subcommands.h"
#include "tagging/conllu.h"
#if RER_UDAROD_HAS_TRAINER
#include "train_command.h"
#endif

namespace py = pybind11;

namespace rer_udarod_python {

namespace {

// A loaded model, and the bytes it reads when it came from memory (declared first, so that
// they outlive the model).
struct Loaded {
  std::string bytes;
  std::optional<rer_udarod::Model> model;
};

// Taggers of the same unchanged files in one process share one load: a worker that gets
// many pickled taggers maps the model once.
struct FileKey {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified = 0;
  auto Tie() const { return std::tie(path, device, inode, size, modified); }
  bool operator<(const FileKey& other) const { return Tie() < other.Tie(); }
};

bool KeyOf(const std::string& path, FileKey& key) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  key = {path, info.st_dev, info.st_ino, info.st_size,
         static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
  return true;
}

std::mutex loadedMutex;
std::map<std::pair<FileKey, FileKey>, std::weak_ptr<const Loaded>> loadedFiles;

// An absolute form of `path`, so that a pickled tagger means the same files in a process
// with another working directory. Nothing is resolved: links keep their meaning.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd(4096, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

// The system's reason why `path` cannot be read as a file, or 0.
int UnreadableReason(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  const int reason = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  close(fd);
  return reason;
}

[[noreturn]] void RaiseOSError(int reason, const std::string& message, const std::string& path) {
  // OSError(errno, text, filename) makes the subclass of the errno (FileNotFoundError, ...).
  py::object filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  PyErr_SetObject(PyExc_OSError, py::make_tuple(reason, message, filename).ptr());
  throw py::error_already_set();
}

// A model that could not be loaded: OSError when a file cannot be read (the system's
// reason), ValueError when it can but is no model or lexicon.
[[noreturn]] void RaiseLoadError(const rer_udarod::Error& error,
                                 const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const int reason = UnreadableReason(path); reason != 0) {
      RaiseOSError(reason, error.what(), path);
    }
  }
  throw py::value_error(error.what());
}

std::shared_ptr<const Loaded> LoadFiles(const std::string& modelPath,
                                        const std::string& lexiconPath) {
  std::pair<FileKey, FileKey> key;
  const bool cacheable = KeyOf(modelPath, key.first) &&
                         (lexiconPath.empty() || KeyOf(lexiconPath, key.second));
  std::lock_guard<std::mutex> lock(loadedMutex);
  if (cacheable) {
    if (auto found = loadedFiles.find(key); found != loadedFiles.end()) {
      if (auto loaded = found->second.lock()) return loaded;
    }
  }
  auto loaded = std::make_shared<Loaded>();
  loaded->model = rer_udarod::Model::Open(modelPath, lexiconPath);
  if (cacheable) {
    std::erase_if(loadedFiles, [](const auto& entry) { return entry.second.expired(); });
    loadedFiles[key] = loaded;
  }
  return loaded;
}

// `text` as the bytes of a path: str or os.PathLike, encoded as the file system does.
std::string PathBytes(const py::handle& text) {
  // Kept to the end: a static py::object would be released after the interpreter ends.
  static const py::handle fsencode =
      py::object(py::module_::import("os").attr("fsencode")).release();
  std::string path = fsencode(text).cast<std::string>();
  // Python's own words for a path that the system would read cut at the NUL.
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return path;
}

// A file the model maps, cut short while in use: the system's failure, not the input's.
[[noreturn]] void RaiseChanged(const rer_udarod::FileChanged& error) {
  PyErr_SetString(PyExc_OSError, error.what());
  throw py::error_already_set();
}

py::str PathText(const std::string& path) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// The UTF-8 bytes of a str token or the bytes of a bytes token, read in place.
std::string_view TokenView(PyObject* token) {
  if (PyUnicode_Check(token)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(token, &size);
    if (data == nullptr) throw py::error_already_set();
    return {data, static_cast<size_t>(size)};
  }
  if (PyBytes_Check(token)) {
    return {PyBytes_AS_STRING(token), static_cast<size_t>(PyBytes_GET_SIZE(token))};
  }
  throw py::type_error(std::string("a token must be str or bytes, not ") +
                       Py_TYPE(token)->tp_name);
}

// A sentence's tokens as a new reference to a list or tuple of them.
py::object TokenSequence(const py::handle& tokens) {
  if (PyUnicode_Check(tokens.ptr()) || PyBytes_Check(tokens.ptr())) {
    throw py::type_error("tokens must be a sequence of words (str or bytes), not one string: "
                         "split the sentence first, as sentence.split(\" \")");
  }
  PyObject* sequence = PySequence_Fast(tokens.ptr(), "tokens must be a sequence of words");
  if (sequence == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(sequence);
}

// Views of the tokens of `sequence` (from TokenSequence), valid while it lives unchanged.
void Views(const py::object& sequence, std::vector<std::string_view>& views) {
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.ptr());
  PyObject** items = PySequence_Fast_ITEMS(sequence.ptr());
  views.clear();
  views.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) views.push_back(TokenView(items[i]));
}

// Raw text's bytes: a str as UTF-8, with each lone surrogate U+DC80..U+DCFF (the
// "surrogateescape" of a byte that is not UTF-8) as that byte, or bytes as they are.
std::string TextBytes(const py::handle& text) {
  if (PyBytes_Check(text.ptr())) return text.cast<std::string>();
  if (!PyUnicode_Check(text.ptr())) {
    throw py::type_error(std::string("text must be str or bytes, not ") +
                         Py_TYPE(text.ptr())->tp_name);
  }
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (bytes == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}

rer_udarod::Tokenization TokenizationNamed(const py::object& name) {
  if (name.is_none()) return rer_udarod::Tokenization::kModel;
  const std::string text = py::str(name).cast<std::string>();
  if (text == "ud") return rer_udarod::Tokenization::kUd;
  if (text == "brown") return rer_udarod::Tokenization::kBrown;
  if (text == "neutral") return rer_udarod::Tokenization::kNeutral;
  if (text == "french") return rer_udarod::Tokenization::kFrench;
  if (text == "welsh") return rer_udarod::Tokenization::kWelsh;
  throw py::value_error(
      "tokenizer must be \"ud\", \"brown\", \"neutral\", \"french\", \"welsh\" or None (the "
      "model's), not \"" + text + "\"");
}

// The character offsets of byte offsets that come in order (or start over): a byte that is
// not UTF-8 is one character, as "surrogateescape" decodes it.
class CharacterOffsets {
 public:
  explicit CharacterOffsets(std::string_view text) : text_(text) {}
  size_t At(size_t byte) {
    if (byte < byte_) byte_ = characters_ = 0;
    while (byte_ < byte) {
      const size_t length = tarsel::Utf8Length(text_.substr(byte_));
      byte_ += length == 0 ? 1 : length;
      ++characters_;
    }
    return characters_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0, characters_ = 0;
};

py::str Slice(std::string_view text, size_t begin, size_t end) {
  PyObject* str = PyUnicode_DecodeUTF8(text.data() + begin, static_cast<Py_ssize_t>(end - begin),
                                       "surrogateescape");
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// What the package's Sentence is made of: (line, paragraph_start, text, start, end, tokens,
// tagged, probability, error), each token (text, start, end, start_byte, end_byte,
// space_after, words) and each word (text, start, end, tag, probability); tags and
// probabilities None where there are none.
py::tuple SentenceTuple(std::string_view text, const rer_udarod::TextSentence& sentence,
                        const std::vector<py::str>& labels, bool probabilities,
                        CharacterOffsets& offsets) {
  const size_t start = offsets.At(sentence.begin);
  py::list tokens;
  for (const rer_udarod::TextToken& token : sentence.tokens) {
    const size_t tokenStart = offsets.At(token.begin);
    py::list words;
    for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
      const rer_udarod::TextWord& word = sentence.words[w];
      const size_t wordStart = offsets.At(word.begin);
      const bool tagged = word.label >= 0;
      words.append(py::make_tuple(
          Slice(text, word.begin, word.end), wordStart, offsets.At(word.end),
          tagged ? py::object(labels[static_cast<size_t>(word.label)]) : py::object(py::none()),
          tagged && probabilities ? py::object(py::float_(word.probability))
                                  : py::object(py::none())));
    }
    tokens.append(py::make_tuple(Slice(text, token.begin, token.end), tokenStart,
                                 offsets.At(token.end), token.begin, token.end,
                                 token.spaceAfter, words));
  }
  return py::make_tuple(
      sentence.line, sentence.paragraphStart, Slice(text, sentence.begin, sentence.end), start,
      offsets.At(sentence.end), tokens, sentence.tagged,
      sentence.tagged && probabilities ? py::object(py::float_(sentence.probability))
                                       : py::object(py::none()),
      sentence.error.empty() ? py::object(py::none()) : py::object(py::str(sentence.error)));
}

py::list SentenceTuples(std::string_view text,
                        const std::vector<rer_udarod::TextSentence>& sentences,
                        const std::vector<py::str>& labels, bool probabilities) {
  CharacterOffsets offsets(text);
  py::list out;
  for (const rer_udarod::TextSentence& sentence : sentences) {
    out.append(SentenceTuple(text, sentence, labels, probabilities, offsets));
  }
  return out;
}

// The sentences of CoNLL-U `data` as the tagger reads them: for each, (its lines as bytes,
// its first line's number, and for each word line (FORM, where its `column` begins, ends)).
// Malformed input raises ValueError with the reader's message.
py::list ConlluSentences(const std::string& data, const std::string& columnName) {
  if (columnName != "upos" && columnName != "xpos") {
    throw py::value_error("column must be \"upos\" or \"xpos\", not \"" + columnName + "\"");
  }
  const tarsel::ConlluColumn column =
      columnName == "upos" ? tarsel::ConlluColumn::kUpos : tarsel::ConlluColumn::kXpos;
  tarsel::ConlluBlocks blocks;
  std::vector<std::string_view> forms;
  std::vector<tarsel::ConlluWord> words;
  py::list out;
  auto take = [&](tarsel::ConlluBlocks::Step step) {
    if (step == tarsel::ConlluBlocks::Step::kError) throw py::value_error(blocks.Error());
    if (step != tarsel::ConlluBlocks::Step::kSentence) return;
    const std::string& text = blocks.Text();
    tarsel::ConlluWords(text, column, forms, words);
    py::list lines;
    for (size_t w = 0; w < forms.size(); ++w) {
      const size_t begin = static_cast<size_t>(forms[w].data() - text.data());
      lines.append(py::make_tuple(Slice(text, begin, begin + forms[w].size()),
                                  words[w].columnBegin, words[w].columnEnd));
    }
    out.append(py::make_tuple(py::bytes(text), blocks.FirstLine(), lines));
    blocks.Clear();
  };
  size_t number = 0;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\n', at);
    const bool newline = end != std::string::npos;
    if (!newline) end = data.size();
    take(blocks.Add(std::string_view(data).substr(at, end - at), newline, ++number));
    at = end + 1;
  }
  take(blocks.Finish(number));
  return out;
}

// The most threads tag_many tags with: the tagging command's limit.
constexpr size_t kMaxThreads = 256;

void CheckThreads(long long threads) {
  if (threads < 0 || threads > static_cast<long long>(kMaxThreads)) {
    throw py::value_error("threads wants a number of threads from 0 (one per core) to " +
                          std::to_string(kMaxThreads) + ", not " + std::to_string(threads));
  }
}

// How the threads of tag_many or annotate_many fared: each item's failure, and what stops
// them all.
struct Threaded {
  std::vector<std::optional<std::string>> failures;
  std::atomic<bool> outOfMemory{false};
  std::string changed;   // the line of a file cut short while in use
  // When a thread could not be started: how many were asked for, and the system's reason.
  size_t unstarted = 0;
  int startError = 0;

  // Raises what stopped the threads, once they are done.
  void RaiseStop() const {
    if (outOfMemory) throw std::bad_alloc();
    if (!changed.empty()) {
      PyErr_SetString(PyExc_OSError, changed.c_str());
      throw py::error_already_set();
    }
    if (unstarted != 0) {
      const std::string message = "could not start " + std::to_string(unstarted) +
                                  " threads: " + std::strerror(startError);
      PyErr_SetObject(PyExc_OSError, py::make_tuple(startError, message).ptr());
      throw py::error_already_set();
    }
  }
};

// tag_many's sentences, copied out so that the threads need neither the GIL nor the objects,
// and what the threads make of them.
struct Batch : Threaded {
  std::string arena;
  std::vector<size_t> ends;          // each token's end in `arena`
  std::vector<size_t> sentenceEnds;  // each sentence's end in `ends`
  std::vector<std::vector<int>> labels;

  void Add(const py::handle& sentence) {
    const py::object sequence = TokenSequence(sentence);
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.ptr());
    PyObject** items = PySequence_Fast_ITEMS(sequence.ptr());
    for (Py_ssize_t i = 0; i < count; ++i) {
      arena.append(TokenView(items[i]));
      ends.push_back(arena.size());
    }
    sentenceEnds.push_back(ends.size());
  }
  size_t size() const { return sentenceEnds.size(); }
  void Tokens(size_t s, std::vector<std::string_view>& tokens) const {
    tokens.clear();
    for (size_t t = s == 0 ? 0 : sentenceEnds[s - 1]; t < sentenceEnds[s]; ++t) {
      const size_t start = t == 0 ? 0 : ends[t - 1];
      tokens.emplace_back(arena.data() + start, ends[t] - start);
    }
  }
};

class Tagger {
 public:
  Tagger(const py::object& model, const py::object& lexicon) {
    if (!lexicon.is_none()) lexiconPath_ = Absolute(PathBytes(lexicon));
    std::vector<std::string> paths;
    std::optional<rer_udarod::Error> failure;
    std::optional<rer_udarod::FileChanged> changed;
    if (PyObject_CheckBuffer(model.ptr())) {
      fromMemory_ = true;
      auto loaded = std::make_shared<Loaded>();
      Py_buffer view;
      if (PyObject_GetBuffer(model.ptr(), &view, PyBUF_SIMPLE) != 0) {
        throw py::error_already_set();
      }
      loaded->bytes.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
      PyBuffer_Release(&view);
      {
        py::gil_scoped_release released;
        try {
          loaded->model = rer_udarod::Model::FromMemory(loaded->bytes.data(),
                                                        loaded->bytes.size(), lexiconPath_);
        } catch (const rer_udarod::FileChanged& error) {
          changed = error;
        } catch (const rer_udarod::Error& error) {
          failure = error;
        }
      }
      loaded_ = std::move(loaded);
    } else {
      // A name ("en") is made the file it names before the path is made absolute.
      modelPath_ = Absolute(tarsel::ModelFilePath(PathBytes(model)));
      paths.push_back(modelPath_);
      py::gil_scoped_release released;
      try {
        loaded_ = LoadFiles(modelPath_, lexiconPath_);
      } catch (const rer_udarod::FileChanged& error) {
        changed = error;
      } catch (const rer_udarod::Error& error) {
        failure = error;
      }
    }
    if (changed) RaiseChanged(*changed);
    if (failure) {
      if (!lexiconPath_.empty()) paths.push_back(lexiconPath_);
      RaiseLoadError(*failure, paths);
    }
    tagger_.emplace(*loaded_->model);
    for (const std::string& label : loaded_->model->labels()) labels_.emplace_back(label);
    for (const std::string& warning : loaded_->model->warnings()) {
      if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) {
        throw py::error_already_set();
      }
    }
  }

  py::list Labels() const {
    py::list labels;
    for (const py::str& label : labels_) labels.append(label);
    return labels;
  }

  py::list Tag(const py::object& tokens) {
    const py::object sequence = TokenSequence(tokens);
    Views(sequence, views_);
    try {
      return Names(tagger_->Tag(views_));
    } catch (const rer_udarod::FileChanged& error) {
      RaiseChanged(error);
    } catch (const rer_udarod::Error& error) {
      throw py::value_error(error.what());
    }
  }

  py::list TagMany(const py::iterable& sentences, long long threads, const std::string& errors) {
    if (errors != "raise" && errors != "none") {
      throw py::value_error("errors must be \"raise\" or \"none\", not \"" + errors + "\"");
    }
    CheckThreads(threads);
    Batch batch;
    for (const py::handle& sentence : sentences) batch.Add(sentence);
    {
      py::gil_scoped_release released;
      TagBatch(batch, static_cast<size_t>(threads));
    }
    batch.RaiseStop();
    const size_t count = batch.size();
    py::list out(count);
    for (size_t s = 0; s < count; ++s) {
      if (batch.failures[s]) {
        if (errors == "raise") {
          throw py::value_error("sentence " + std::to_string(s) + ": " + *batch.failures[s]);
        }
        out[s] = py::none();
      } else {
        out[s] = Names(batch.labels[s]);
      }
    }
    return out;
  }

  py::list Tokenize(const py::object& text, const py::object& tokenizer) {
    const std::string bytes = TextBytes(text);
    return SentenceTuples(bytes, Call([&] {
                            return tagger_->Tokenize(bytes, TokenizationNamed(tokenizer));
                          }),
                          labels_, false);
  }

  py::list Annotate(const py::object& text, bool probabilities, const py::object& tokenizer) {
    const std::string bytes = TextBytes(text);
    return SentenceTuples(bytes, Call([&] {
                            return tagger_->Annotate(bytes, probabilities,
                                                     TokenizationNamed(tokenizer));
                          }),
                          labels_, probabilities);
  }

  py::list AnnotateMany(const py::iterable& texts, long long threads, bool probabilities,
                        const py::object& tokenizer) {
    CheckThreads(threads);
    const rer_udarod::Tokenization tokenization = TokenizationNamed(tokenizer);
    std::vector<std::string> inputs;
    for (const py::handle& text : texts) inputs.push_back(TextBytes(text));
    std::vector<std::vector<rer_udarod::TextSentence>> results(inputs.size());
    Threaded status;
    {
      py::gil_scoped_release released;
      RunThreads(status, inputs.size(), static_cast<size_t>(threads),
                 [&](rer_udarod::Tagger& tagger, size_t k, std::vector<std::string_view>&) {
                   results[k] = tagger.Annotate(inputs[k], probabilities, tokenization);
                 });
    }
    status.RaiseStop();
    py::list out;
    for (size_t k = 0; k < inputs.size(); ++k) {
      // An Error here is the model's, the same for every text: the first says it.
      if (status.failures[k]) throw py::value_error(*status.failures[k]);
      out.append(SentenceTuples(inputs[k], results[k], labels_, probabilities));
    }
    return out;
  }

  py::list Marginals(const py::object& tokens) {
    const rer_udarod::Confidence confidence = Probabilities(tokens, true, 0);
    const size_t labels = labels_.size();
    const size_t count = labels == 0 ? 0 : confidence.marginals.size() / labels;
    py::list out(count);
    for (size_t t = 0; t < count; ++t) {
      py::list row(labels);
      for (size_t l = 0; l < labels; ++l) row[l] = py::float_(confidence.marginals[t * labels + l]);
      out[t] = row;
    }
    return out;
  }

  double Probability(const py::object& tokens) {
    return Probabilities(tokens, false, 0).probability;
  }

  py::list NBest(const py::object& tokens, long long n) {
    if (n < 1) throw py::value_error("n must be at least 1, not " + std::to_string(n));
    const rer_udarod::Confidence confidence =
        Probabilities(tokens, false, static_cast<size_t>(n));
    py::list out;
    for (const rer_udarod::Sequence& sequence : confidence.best) {
      out.append(py::make_tuple(Names(sequence.labels), sequence.probability));
    }
    return out;
  }

  py::object ModelPath() const {
    return fromMemory_ ? py::object(py::none()) : py::object(PathText(modelPath_));
  }
  py::object LexiconPath() const {
    return lexiconPath_.empty() ? py::object(py::none()) : py::object(PathText(lexiconPath_));
  }
  std::vector<std::string> Warnings() const { return loaded_->model->warnings(); }

  // What a pickle holds: the files' absolute paths, or a model from memory's bytes.
  py::tuple State() const {
    py::object model = fromMemory_ ? py::object(py::bytes(loaded_->bytes)) : ModelPath();
    return py::make_tuple(model, LexiconPath());
  }

  std::string Repr() const {
    std::string repr = "Tagger(";
    repr += fromMemory_ ? "<" + std::to_string(loaded_->bytes.size()) + " bytes>"
                        : py::repr(ModelPath()).cast<std::string>();
    if (!lexiconPath_.empty()) repr += ", lexicon=" + py::repr(LexiconPath()).cast<std::string>();
    return repr + ")";
  }

 private:
  py::list Names(const std::vector<int>& labels) const {
    py::list names(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      PyObject* name = labels_[static_cast<size_t>(labels[i])].ptr();
      Py_INCREF(name);
      PyList_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(i), name);
    }
    return names;
  }

  // Runs a call of the shared tagger, its errors as Python's.
  template <class Run>
  auto Call(const Run& run) -> decltype(run()) {
    try {
      return run();
    } catch (const rer_udarod::FileChanged& error) {
      RaiseChanged(error);
    } catch (const rer_udarod::Error& error) {
      throw py::value_error(error.what());
    }
  }

  rer_udarod::Confidence Probabilities(const py::object& tokens, bool marginals, size_t best) {
    const py::object sequence = TokenSequence(tokens);
    Views(sequence, views_);
    try {
      return tagger_->Probabilities(views_, marginals, best);
    } catch (const rer_udarod::FileChanged& error) {
      RaiseChanged(error);
    } catch (const rer_udarod::Error& error) {
      throw py::value_error(error.what());
    }
  }

  // Tags every sentence of `batch` on `threads` threads (0: one per core), this one among
  // them.
  void TagBatch(Batch& batch, size_t threads) {
    batch.labels.resize(batch.size());
    RunThreads(batch, batch.size(), threads, [&](rer_udarod::Tagger& tagger, size_t s,
                                                 std::vector<std::string_view>& tokens) {
      batch.Tokens(s, tokens);
      batch.labels[s] = tagger.Tag(tokens);
    });
  }

  // Runs `each` for items 0 to `count` - 1 on `threads` threads (0: one per core), this one
  // among them, each thread with its own tagger and scratch tokens. A thread that cannot be
  // started stops the others early and is reported in `status`, as is an item's Error.
  template <class Each>
  void RunThreads(Threaded& status, size_t count, size_t threads, const Each& each) {
    status.failures.resize(count);
    std::atomic<size_t> next{0};
    std::mutex changedMutex;
    // Small batches from a shared counter: threads that get long sentences take fewer.
    constexpr size_t kBatch = 16;
    auto work = [&] {
      try {
        std::unique_ptr<rer_udarod::Tagger> tagger = TakeTagger();
        std::vector<std::string_view> tokens;
        for (size_t first; (first = next.fetch_add(kBatch)) < count;) {
          for (size_t s = first; s < std::min(count, first + kBatch); ++s) {
            try {
              each(*tagger, s, tokens);
            } catch (const rer_udarod::FileChanged& error) {
              std::lock_guard<std::mutex> lock(changedMutex);
              status.changed = error.what();
              next = count;
            } catch (const rer_udarod::Error& error) {
              status.failures[s] = error.what();
            }
          }
        }
        GiveTagger(std::move(tagger));
      } catch (const std::bad_alloc&) {
        status.outOfMemory = true;
        next = count;
      }
    };
    const size_t wanted = threads == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                       : threads;
    const size_t used =
        std::max<size_t>(1, std::min({wanted, kMaxThreads, (count + kBatch - 1) / kBatch}));
    std::vector<std::thread> pool;
    pool.reserve(used - 1);
    for (size_t i = 1; i < used && status.unstarted == 0; ++i) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error& error) {
        status.unstarted = used;
        status.startError = error.code().value();
        next = count;
      }
    }
    if (status.unstarted == 0) work();
    for (std::thread& thread : pool) thread.join();
  }

  // Taggers for tag_many's threads, kept between calls: a tagger is faster once it has seen
  // a sentence as long as the next.
  std::unique_ptr<rer_udarod::Tagger> TakeTagger() {
    {
      std::lock_guard<std::mutex> lock(poolMutex_);
      if (!pool_.empty()) {
        std::unique_ptr<rer_udarod::Tagger> tagger = std::move(pool_.back());
        pool_.pop_back();
        return tagger;
      }
    }
    return std::make_unique<rer_udarod::Tagger>(*loaded_->model);
  }
  void GiveTagger(std::unique_ptr<rer_udarod::Tagger> tagger) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    pool_.push_back(std::move(tagger));
  }

  bool fromMemory_ = false;
  std::string modelPath_, lexiconPath_;
  std::shared_ptr<const Loaded> loaded_;
  std::vector<py::str> labels_;
  // The calls that hold the GIL share one tagger and one scratch vector.
  std::optional<rer_udarod::Tagger> tagger_;
  std::vector<std::string_view> views_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<rer_udarod::Tagger>> pool_;
};

// What a command run from Python came to, as the package reads it: the status the command
// would exit with, what it would write to standard output, and its messages.
struct CommandResult {
  int status = 0;
  std::string out;
  std::string err;
};

// Arguments that do not run the command: its help, or a usage error and the usage line.
CommandResult Refused(std::string_view name, const tarsel::tools::ArgumentsRead& read) {
  if (read.help) return {0, tarsel::tools::UsageText(name, true), read.said.Text()};
  return {2, "", read.said.Text() + tarsel::tools::UsageText(name, false)};
}

// A command that ran: its messages, and on success the report it would print.
CommandResult Ran(const tarsel::Status& status, std::string report) {
  if (!status.Ok()) return {1, "", status.Text()};
  return {0, std::move(report), status.Text()};
}

// The compilers say nothing as they go: there is nothing to echo.
CommandResult CompileModel(std::span<char* const> args, bool /*echo*/) {
  using namespace tarsel::tools;
  CompileModelSettings settings;
  const ArgumentsRead read = ReadCompileModelArguments(args, settings);
  if (!read.run) return Refused("compile-model", read);
  CompileSummary summary;
  const tarsel::Status status = tarsel::tools::CompileModel(settings, summary);
  return Ran(status, CompileModelReport(settings.out, summary));
}

CommandResult CompileLexicon(std::span<char* const> args, bool /*echo*/) {
  using namespace tarsel::tools;
  CompileLexiconSettings settings;
  const ArgumentsRead read = ReadCompileLexiconArguments(args, settings);
  if (!read.run) return Refused("compile-lexicon", read);
  LexiconSummary summary;
  const tarsel::Status status = tarsel::tools::CompileLexicon(settings, summary);
  return Ran(status, CompileLexiconReport(settings.outPath, summary));
}

#if RER_UDAROD_HAS_TRAINER
// With `echo`, what training says also goes to standard error as it is said.
CommandResult Train(std::span<char* const> args, bool echo) {
  using namespace tarsel::tools;
  TrainSettings settings;
  const ArgumentsRead read = ReadTrainArguments(args, settings);
  if (!read.run) return Refused("train", read);
  // Standard error is Python's, not the command's: no progress line on it.
  settings.progress = false;
  TrainEcho echoed;
  if (echo) echoed = [](std::string_view text) { tarsel::WriteWaiting(STDERR_FILENO, text); };
  return Ran(TrainModel(settings, echoed), "");
}
#endif

using Command = CommandResult (*)(std::span<char* const> args, bool echo);

Command CommandNamed(const std::string& name) {
  if (name == "compile-model") return CompileModel;
  if (name == "compile-lexicon") return CompileLexicon;
#if RER_UDAROD_HAS_TRAINER
  if (name == "train") return Train;
#endif
  throw py::value_error("no command \"" + name + "\"");
}

std::mutex commandMutex;

// Runs `command` with `args`, one command at a time: a mapped input cut short while it ran is
// counted from its start.
CommandResult RunCommand(Command command, const std::vector<std::string>& args, bool echo) {
  std::vector<std::string> owned(args);
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  std::lock_guard<std::mutex> lock(commandMutex);
  const uint64_t cutsBefore = tarsel::Mapping::RecoveredCuts();
  tarsel::tools::MarkCommandStart();
  CommandResult result;
  try {
    result = command(std::span<char* const>(argv.data(), argv.size()), echo);
  } catch (const std::bad_alloc&) {
    result = {1, "", "ERROR: out of memory\n"};
  }
  // The command read zeros where a file it mapped was cut short under it: whatever it
  // wrote came from them, so it failed, whatever status it gave.
  if (tarsel::Mapping::RecoveredCuts() != cutsBefore) {
    const std::string line = tarsel::Mapping::LastCutLine();
    if (result.err.find(line) == std::string::npos) result.err += line + "\n";
    result.status = 1;
  }
  return result;
}

}  // namespace

}  // namespace rer_udarod_python

PYBIND11_MODULE(_rer_udarod, module) {
  using rer_udarod_python::Tagger;
  // The process is Python's: a mapped file cut short raises OSError, never ends it.
  tarsel::Mapping::SetRecovering(true);
  module.doc() = "The compiled core of rer_udarod; use the package rer_udarod.";
  module.attr("__version__") = rer_udarod::Version();
  module.attr("HAS_TRAINER") = py::bool_(RER_UDAROD_HAS_TRAINER);

  // The package's Tagger wraps this one (a method called on an instance whose __init__ never
  // ran would read unmade memory here; there it raises AttributeError).
  py::class_<Tagger>(module, "TaggerCore")
      .def(py::init<const py::object&, const py::object&>(), py::arg("model"),
           py::arg("lexicon") = py::none())
      .def_property_readonly("labels", &Tagger::Labels)
      .def_property_readonly("model_path", &Tagger::ModelPath)
      .def_property_readonly("lexicon_path", &Tagger::LexiconPath)
      .def_property_readonly("warnings", &Tagger::Warnings)
      .def("tag", &Tagger::Tag, py::arg("tokens"))
      .def("tag_many", &Tagger::TagMany, py::arg("sentences"), py::kw_only(),
           py::arg("threads") = 1, py::arg("errors") = "raise")
      .def("tokenize", &Tagger::Tokenize, py::arg("text"), py::arg("tokenizer") = py::none())
      .def("annotate", &Tagger::Annotate, py::arg("text"), py::arg("probabilities") = false,
           py::arg("tokenizer") = py::none())
      .def("annotate_many", &Tagger::AnnotateMany, py::arg("texts"), py::arg("threads") = 1,
           py::arg("probabilities") = false, py::arg("tokenizer") = py::none())
      .def("marginals", &Tagger::Marginals, py::arg("tokens"))
      .def("probability", &Tagger::Probability, py::arg("tokens"))
      .def("nbest", &Tagger::NBest, py::arg("tokens"), py::arg("n"))
      .def("__repr__", &Tagger::Repr)
      .def(py::pickle([](const Tagger& tagger) { return tagger.State(); },
                      [](const py::tuple& state) {
                        if (state.size() != 2) throw py::value_error("not a pickled Tagger");
                        return std::make_unique<Tagger>(state[0], state[1]);
                      }));

  module.def("_conllu_sentences", &rer_udarod_python::ConlluSentences, py::arg("data"),
             py::arg("column") = "upos");

  module.def(
      "_run_command",
      [](const std::string& name, const std::vector<std::string>& args, bool echo) {
        const rer_udarod_python::Command command = rer_udarod_python::CommandNamed(name);
        rer_udarod_python::CommandResult result;
        {
          py::gil_scoped_release released;
          result = rer_udarod_python::RunCommand(command, args, echo);
        }
        return py::make_tuple(result.status, py::bytes(result.out), py::bytes(result.err));
      },
      py::arg("name"), py::arg("args"), py::arg("echo") = false);
}
