// Micro-benchmarks of the tagger's hot functions over a synthetic model and corpus:
// feature rows, template expansion, feature lookup (text and binary), emissions, the
// Viterbi step and the adding of a dense binary entry.
//
//   build-perf/micro_bench [--benchmark_filter=REGEX] [google benchmark options]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model.h"
#include "binary_model/dense_records.h"
#include "binary_model_writer.h"
#include "common/feature_rows.h"
#include "decoding/viterbi_step.h"
#include "model/crf_model.h"
#include "model/crfpp_template.h"
#include "model/template_plan.h"
#include "support/reference_scorer.h"

namespace tarsel {
namespace {

const char* const kTemplates[] = {
    "U00:%x[-2,0]", "U01:%x[-1,0]", "U02:%x[0,0]", "U03:%x[1,0]", "U04:%x[2,0]",
    "U05:%x[-1,0]/%x[0,0]", "U06:%x[0,0]/%x[1,0]", "U10:%x[0,1]", "U11:%x[0,2]",
    "U12:%x[0,3]", "U13:%x[0,1]/%x[0,2]/%x[0,3]", "U20:%x[0,4]", "U21:%x[0,5]",
    "U22:%x[0,6]", "U23:%x[0,7]", "U30:%x[0,8]", "U31:%x[0,9]", "U32:%x[0,10]",
    "U33:%x[0,11]", "U34:%x[-1,9]", "U35:%x[1,9]", "B",
};

// Words drawn from a Zipf-like distribution over a made-up vocabulary, in sentences of 5 to
// 35 tokens, as running text has them.
struct Corpus {
  std::vector<std::string> words;
  std::vector<std::vector<std::string_view>> sentences;
  size_t tokens = 0;

  Corpus(size_t vocabulary, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    const char* const letters = "etaoinshrdlucmfwypvbgkqjxz";
    for (size_t i = 0; i < vocabulary; ++i) {
      std::string word;
      const size_t length = 1 + random() % 10;
      for (size_t k = 0; k < length; ++k) word += letters[random() % 26 % (k == 0 ? 26 : 13)];
      if (random() % 8 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (random() % 20 == 0) word += std::to_string(random() % 100);
      words.push_back(word);
    }
    words.push_back(",");
    words.push_back(".");
    std::vector<double> weights;
    for (size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / (1.0 + static_cast<double>(i)));
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    while (tokens < count) {
      std::vector<std::string_view> sentence;
      const size_t length = 5 + random() % 31;
      for (size_t k = 0; k < length; ++k) sentence.push_back(words[pick(random)]);
      tokens += sentence.size();
      sentences.push_back(std::move(sentence));
    }
  }
};

const Corpus& TrainingCorpus() {
  static const Corpus corpus(20000, 300000, 1);
  return corpus;
}
const Corpus& TestCorpus() {
  static const Corpus corpus(20000, 20000, 1);  // same words, other sentences below
  return corpus;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/rer_udarod-micro-" +
         std::to_string(getpid()) + "-" + name;
}

// A text model with every feature the training corpus gives and random weights, `labels`
// labels; written to a file and loaded, then compiled to the binary form and loaded.
struct Models {
  BinaryModel text;
  BinaryModel binary;
};

std::unique_ptr<Models> MakeModels(size_t labelCount) {
  std::vector<CRFPPTemplate> templates;
  for (const char* line : kTemplates) templates.push_back(ParseTemplate(line));
  std::set<std::string> features;
  std::vector<TemplatePlan> plans(templates.begin(), templates.end());
  KeyBuffer key;
  for (const auto& sentence : TrainingCorpus().sentences) {
    FeatureRows rows;
    rows.Reset(sentence, 5);
    for (size_t t = 0; t < sentence.size(); ++t) {
      for (const TemplatePlan& plan : plans) {
        if (plan.Type() != 0) continue;
        key.Clear();
        uint32_t hash = 0;
        plan.Append(rows, t, key, hash);
        features.insert(std::string(key.View(0, key.size())));
      }
    }
  }
  std::mt19937 random(7);
  std::string text = "version: 100\ncost-factor: 1\nmaxid: 0\nxsize: 1\n\n";
  for (size_t y = 0; y < labelCount; ++y) {
    text += 'L';
    text += std::to_string(y);
    text += '\n';
  }
  text += "\n";
  for (const char* line : kTemplates) {
    text += line;
    text += '\n';
  }
  text += "\n0 B\n";
  size_t next = labelCount * labelCount;
  for (const std::string& feature : features) {
    text += std::to_string(next);
    text += ' ';
    text += feature;
    text += '\n';
    next += labelCount;
  }
  text += "\n";
  char number[32];
  for (size_t i = 0; i < next; ++i) {
    // Most weights of a rare feature are zero, as training leaves them.
    const uint32_t r = random();
    if (r % 3 == 0) {
      text += "0\n";
    } else {
      std::snprintf(number, sizeof number, "%.6f\n", static_cast<int32_t>(r) / 2147483648.0);
      text += number;
    }
  }
  auto models = std::make_unique<Models>();
  const std::string textPath = TempPath("model.txt");
  const std::string binaryPath = TempPath("model.bin");
  std::ofstream(textPath) << text;
  if (!models->text.Load(textPath).Ok()) std::abort();
  std::string bytes, error;
  tools::CompileSummary summary;
  if (!tools::BuildBinaryModel(models->text, tools::kDefaultTableFill, bytes, summary, error)) {
    std::cerr << error << "\n";
    std::abort();
  }
  std::ofstream(binaryPath, std::ios::binary) << bytes;
  if (!models->binary.Load(binaryPath).Ok()) std::abort();
  std::remove(textPath.c_str());
  std::remove(binaryPath.c_str());
  return models;
}

Models& ModelsWith(size_t labels) {
  static std::unique_ptr<Models> small, large;
  std::unique_ptr<Models>& slot = labels <= 12 ? small : large;
  if (!slot) slot = MakeModels(labels);
  return *slot;
}

// The test sentences: other draws from the same words, so some features are unknown.
const std::vector<std::vector<std::string_view>>& TestSentences() {
  static const Corpus other(20000, 20000, 99);
  static std::vector<std::vector<std::string_view>> sentences;
  if (sentences.empty()) {
    // Views into the training corpus's words, which live as long as the program.
    const Corpus& words = TestCorpus();
    for (const auto& s : other.sentences) {
      std::vector<std::string_view> sentence;
      for (std::string_view w : s) {
        for (const std::string& known : words.words) {
          if (known == w) {
            sentence.push_back(known);
            break;
          }
        }
      }
      sentences.push_back(std::move(sentence));
    }
  }
  return sentences;
}

size_t TokenCount(const std::vector<std::vector<std::string_view>>& sentences) {
  size_t n = 0;
  for (const auto& s : sentences) n += s.size();
  return n;
}

void BM_FeatureRows(benchmark::State& state) {
  const auto& sentences = TestSentences();
  FeatureRows rows;
  for (auto _ : state) {
    for (const auto& sentence : sentences) {
      rows.Reset(sentence, 5);
      for (size_t t = 0; t < sentence.size(); ++t) {
        benchmark::DoNotOptimize(rows.ColumnAt(t, 11).hash);
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TokenCount(sentences)));
}
BENCHMARK(BM_FeatureRows);

// Expanding every template at every token.
void BM_TemplateExpansion(benchmark::State& state) {
  std::vector<TemplatePlan> plans;
  for (const char* line : kTemplates) plans.emplace_back(ParseTemplate(line));
  const auto& sentences = TestSentences();
  FeatureRows rows;
  KeyBuffer buffer;
  for (auto _ : state) {
    for (const auto& sentence : sentences) {
      rows.Reset(sentence, 5);
      for (size_t t = 0; t < sentence.size(); ++t) {
        buffer.Clear();
        uint32_t hash = 0;
        for (const TemplatePlan& plan : plans) plan.Append(rows, t, buffer, hash);
        benchmark::DoNotOptimize(hash);
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TokenCount(sentences)));
}
BENCHMARK(BM_TemplateExpansion);

// Every unigram feature string of the test sentences, expanded once.
struct Keys {
  std::vector<std::string> strings;
  std::vector<uint32_t> hashes;
};
const Keys& TestKeys() {
  static Keys keys;
  if (keys.strings.empty()) {
    std::vector<TemplatePlan> plans;
    for (const char* line : kTemplates) plans.emplace_back(ParseTemplate(line));
    FeatureRows rows;
    KeyBuffer key;
    for (const auto& sentence : TestSentences()) {
      rows.Reset(sentence, 5);
      for (size_t t = 0; t < sentence.size(); ++t) {
        for (const TemplatePlan& plan : plans) {
          if (plan.Type() != 0) continue;
          key.Clear();
          uint32_t hash = 0;
          plan.Append(rows, t, key, hash);
          keys.strings.emplace_back(key.View(0, key.size()));
          keys.hashes.push_back(hash);
        }
      }
    }
  }
  return keys;
}

void BM_LookupText(benchmark::State& state) {
  const Models& models = ModelsWith(12);
  const Keys& keys = TestKeys();
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < keys.strings.size(); ++i) {
      found += models.text.FeatureIds().Find(keys.strings[i], keys.hashes[i]) != nullptr;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.strings.size()));
}
BENCHMARK(BM_LookupText);

// Binary lookups through the reference's Weights, which also lays the N weights out.
void BM_LookupBinary(benchmark::State& state) {
  const Models& models = ModelsWith(12);
  const Keys& keys = TestKeys();
  std::vector<double> expanded;
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& key : keys.strings) found += reference::Weights(models.binary, key, expanded);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.strings.size()));
}
BENCHMARK(BM_LookupBinary);

// The scorer at every token: expansion, lookups and adding the weights.
void BM_Emissions(benchmark::State& state) {
  Models& models = ModelsWith(static_cast<size_t>(state.range(0)));
  BinaryModel& model = state.range(1) != 0 ? models.binary : models.text;
  const auto& sentences = TestSentences();
  std::vector<double> scores(model.LabelCount());
  FeatureRows rows;
  const std::unique_ptr<TokenScorer> scorer = model.Scorer();
  for (auto _ : state) {
    for (const auto& sentence : sentences) {
      rows.Reset(sentence, static_cast<size_t>(model.CliqueSize()));
      for (size_t t = 0; t < sentence.size(); ++t) scorer->Score(rows, t, scores.data());
      benchmark::DoNotOptimize(scores.data());
    }
  }
  std::string label = std::to_string(state.range(0));
  label += state.range(1) != 0 ? " labels, binary" : " labels, text";
  state.SetLabel(label);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TokenCount(sentences)));
}
BENCHMARK(BM_Emissions)->Args({12, 0})->Args({12, 1})->Args({104, 0})->Args({104, 1});

// The plain double loop, as the reference the vector bodies must equal.
template <class Transition>
void PlainStep(size_t count, const double* previous, const double* emission,
               const Transition* trans, double* best, int64_t* argmax) {
  for (size_t c = 0; c < count; ++c) {
    best[c] = (previous[0] + emission[c]) + static_cast<double>(trans[c]);
    argmax[c] = 0;
    for (size_t p = 1; p < count; ++p) {
      const double candidate =
          (previous[p] + emission[c]) + static_cast<double>(trans[p * count + c]);
      if (candidate > best[c]) {
        best[c] = candidate;
        argmax[c] = static_cast<int64_t>(p);
      }
    }
  }
}

// One search step (one token) at `count` labels over a table of `Transition` (the tagger's
// is float): range(1) 0 is the plain loop, k > 0 the k-th body this processor runs (1 is
// what BestPredecessors uses).
template <class Transition>
void BM_Viterbi(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const std::vector<ViterbiStepBody<Transition>> bodies = ViterbiStepBodies<Transition>();
  const size_t which = static_cast<size_t>(state.range(1));
  if (which > bodies.size()) {
    state.SkipWithError("no such body on this processor");
    return;
  }
  auto step = which == 0 ? PlainStep<Transition> : bodies[which - 1].step;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-5.0, 5.0);
  std::vector<double> previous(count), emission(count), best(count);
  std::vector<Transition> trans(count * count);
  std::vector<int64_t> argmax(count);
  for (double& v : previous) v = value(random);
  for (double& v : emission) v = value(random);
  for (Transition& v : trans) v = static_cast<Transition>(static_cast<float>(value(random)));
  for (auto _ : state) {
    step(count, previous.data(), emission.data(), trans.data(), best.data(), argmax.data());
    benchmark::DoNotOptimize(best.data());
    benchmark::DoNotOptimize(argmax.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(which == 0 ? "plain loop" : bodies[which - 1].name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Viterbi<double>)->ArgsProduct({{12, 24, 48, 96, 104}, {0, 1, 2, 3}});
BENCHMARK(BM_Viterbi<float>)->ArgsProduct({{12, 24, 48, 96, 104}, {0, 1, 2, 3}});

// Adding a run of 20 dense binary entries (a record for every label, in label order), as a
// token of pos.template has, at `count` labels with the k-th body this processor runs
// (range(1), 0 the one the tagger uses).
void BM_DenseRecords(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const std::vector<DenseRecordsBody> bodies = DenseRecordsBodies();
  const size_t which = static_cast<size_t>(state.range(1));
  if (which >= bodies.size()) {
    state.SkipWithError("no such body on this processor");
    return;
  }
  std::vector<unsigned char> records;
  for (size_t y = 0; y < count; ++y) {
    const float w = 0.5f + static_cast<float>(y);
    unsigned char bits[4];
    std::memcpy(bits, &w, 4);
    records.push_back(static_cast<unsigned char>(y & 0xFF));
    records.push_back(static_cast<unsigned char>(y >> 8));
    records.insert(records.end(), bits, bits + 4);
  }
  records.insert(records.end(), kDenseRecordsSlack, 0);
  std::vector<double> scores(count, 0.0);
  const std::vector<RecordSpan> entries(20, RecordSpan{records.data(), count});
  const unsigned char* end = records.data() + records.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bodies[which].add(entries.data(), entries.size(), count, end, scores.data()));
    benchmark::ClobberMemory();
  }
  state.SetLabel(bodies[which].name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DenseRecords)->ArgsProduct({{12, 104}, {0, 1, 2}});

}  // namespace
}  // namespace tarsel

BENCHMARK_MAIN();
