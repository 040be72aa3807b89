// Many threads tagging with one loaded model, each through its own decoder state, give what
// one thread gives. CI runs this under ThreadSanitizer too, where a write to the shared
// model or lexicon from two threads is reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "common/output_buffer.h"
#include "common/tokenize.h"
#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "rer_udarod/rer_udarod.hpp"
#include "support/lexicon_bytes.h"
#include "support/run_command.h"
#include "tagging/stream_tagger.h"

namespace tarsel {
namespace {

using testing_support::DataPath;
using testing_support::ReadFile;
using testing_support::TempDir;

// The words of the held-out sentences, one sentence a line.
std::vector<std::vector<std::string>> HeldOutSentences() {
  std::vector<std::vector<std::string>> sentences;
  const std::string text = ReadFile(DataPath("brown-heldout-20.txt"));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words;
    std::vector<std::string_view> tokens;
    Tokenize(std::string_view(text).substr(start, end - start), tokens, " ");
    for (std::string_view token : tokens) words.emplace_back(token.substr(0, token.rfind('/')));
    sentences.push_back(std::move(words));
    start = end + 1;
  }
  return sentences;
}

// Every sentence's labels, tagged in turn with `state` from sentence `first` on, round.
std::vector<std::vector<int>> TagAll(const Decoder& decoder, const Lexicon* lexicon,
                                     const std::vector<std::vector<std::string>>& sentences,
                                     size_t first, DecoderState& state) {
  std::vector<std::vector<int>> labels(sentences.size());
  std::vector<std::string_view> tokens;
  for (size_t k = 0; k < sentences.size(); ++k) {
    const size_t i = (first + k) % sentences.size();
    tokens.assign(sentences[i].begin(), sentences[i].end());
    EXPECT_TRUE(decoder.DecodeTokens(tokens, lexicon, labels[i], state).Ok()) << "sentence " << i;
  }
  return labels;
}

TEST(Threads, ShareOneModelAndLexicon) {
  const std::string models = std::string(TEST_DATA_DIR) + "/../../models/";
  const std::string example = std::string(TEST_DATA_DIR) + "/../../examples/en-universal-small.model";
  TempDir dir;
  const std::string textLexicon =
      dir.Write("lexicon.txt", "the\tDET\nto\tPRT\tADP\nthat\tADP\tDET\tPRON\nwas\tVERB\n");
  struct Case {
    std::string name;
    std::string model;
    std::string lexicon;
  } cases[] = {
      {"text model", example, ""},
      {"text model, text lexicon", example, textLexicon},
      {"binary model", models + "en-brown-universal.bin", ""},
      {"binary model, binary lexicon", models + "en-brown-universal.bin",
       models + "en-brown-universal.lex.bin"},
  };
  const std::vector<std::vector<std::string>> sentences = HeldOutSentences();
  ASSERT_EQ(sentences.size(), 20u);
  constexpr size_t kThreads = 4;
  for (const Case& c : cases) {
    Decoder loaded;
    ASSERT_TRUE(loaded.Load(c.model).Ok()) << c.name;
    const Decoder& decoder = loaded;
    std::unique_ptr<Lexicon> lexicon;
    if (!c.lexicon.empty()) {
      ASSERT_TRUE(Lexicon::Load(c.lexicon, decoder.Tagset(), lexicon).Ok()) << c.name;
    }
    DecoderState alone;
    const std::vector<std::vector<int>> expected =
        TagAll(decoder, lexicon.get(), sentences, 0, alone);
    std::vector<std::vector<std::vector<int>>> results(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        DecoderState state;
        // Several rounds, each thread starting at another sentence, so that the threads
        // are at different sentences at once.
        for (int round = 0; round < 3; ++round) {
          results[t] = TagAll(decoder, lexicon.get(), sentences, t * 5 + round, state);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << c.name << ", thread " << t;
  }
}

// The probabilities too: one ConfidentDecoder, whose transition factors the first thread to
// need them makes, shared by threads that each hold their own states.
TEST(Threads, ShareOneModelForProbabilities) {
  const std::string models = std::string(TEST_DATA_DIR) + "/../../models/";
  Decoder loaded;
  ASSERT_TRUE(loaded.Load(models + "en-brown-universal.bin").Ok());
  const Decoder& decoder = loaded;
  std::unique_ptr<Lexicon> loadedLexicon;
  ASSERT_TRUE(
      Lexicon::Load(models + "en-brown-universal.lex.bin", decoder.Tagset(), loadedLexicon).Ok());
  const Lexicon& lexicon = *loadedLexicon;
  const std::vector<std::vector<std::string>> sentences = HeldOutSentences();
  const auto tagAll = [&](const ConfidentDecoder& confident, size_t first) {
    DecoderState decoding;
    ConfidenceState state;
    std::vector<ScoredTags> scored(sentences.size());
    std::vector<std::string_view> tokens;
    for (size_t k = 0; k < sentences.size(); ++k) {
      const size_t i = (first + k) % sentences.size();
      tokens.assign(sentences[i].begin(), sentences[i].end());
      EXPECT_TRUE(confident.Tag(tokens, &lexicon, true, 3, scored[i], decoding, state).Ok()) << i;
    }
    return scored;
  };
  const std::vector<ScoredTags> expected = tagAll(ConfidentDecoder(decoder), 0);
  const ConfidentDecoder shared(decoder);
  constexpr size_t kThreads = 4;
  std::vector<std::vector<ScoredTags>> results(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { results[t] = tagAll(shared, t * 5); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < sentences.size(); ++i) {
      EXPECT_EQ(results[t][i].sequences, expected[i].sequences) << t << " " << i;
      EXPECT_EQ(results[t][i].sequenceProbabilities, expected[i].sequenceProbabilities);
      EXPECT_EQ(results[t][i].marginals, expected[i].marginals) << t << " " << i;
    }
  }
}

// The public interface: one Model, a Tagger per thread, and the call that keeps a Tagger of
// its own per thread.
TEST(Threads, ShareOneModelThroughThePublicInterface) {
  const rer_udarod::Model model = rer_udarod::Model::Open(
      std::string(TEST_DATA_DIR) + "/../../models/en-brown-universal.bin");
  const std::vector<std::vector<std::string>> sentences = HeldOutSentences();
  const auto tagAll = [&](bool own) {
    rer_udarod::Tagger tagger(model);
    std::vector<std::vector<std::string>> tags;
    for (const std::vector<std::string>& words : sentences) {
      const std::vector<std::string_view> tokens(words.begin(), words.end());
      tags.push_back(own ? tagger.TagNames(tokens) : rer_udarod::Tag(model, tokens));
    }
    return tags;
  };
  const std::vector<std::vector<std::string>> expected = tagAll(true);
  std::vector<std::vector<std::vector<std::string>>> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] { results[t] = tagAll(t % 2 == 0); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], expected) << t;
}

// The tagging loop with threads, as `tag -t N` runs it, over a pipe that another thread
// fills in pieces with pauses: output, messages (taken on this thread, where the loop's
// threads must send them) and status are one thread's. Under ThreadSanitizer this covers the
// batches passed between the reader, the tagging threads and the thread that writes, and the
// flushes while the reader waits.
TEST(Threads, TaggingLoopWritesWhatOneThreadWrites) {
  TempDir dir;
  const std::string model = DataPath("tiny.model");
  // "cat" may take no tag: its lines fail, each with a message.
  const std::string noTags = dir.Write("no-tags.lex.bin", testing_support::CatLexicon("", 2));
  std::string input = "the/DT cat/NN\n";
  for (int i = 0; i < 4000; ++i) input += "the cat\nthe\n\ncat the the\n";
  input += "the\r\nthe cat";
  struct Result {
    int status;
    std::string out;
    std::string messages;
  };
  const auto run = [&](const TagOptions& options, size_t threads) {
    std::ostringstream messages;
    StreamTagger tagger(messages);
    EXPECT_TRUE(tagger.Load(model, noTags, options));
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread feeder([&] {
      for (size_t at = 0, piece = 0; at < input.size(); at += 4096, ++piece) {
        const std::string_view part = std::string_view(input).substr(at, 4096);
        EXPECT_EQ(write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
        if (piece % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      close(fds[1]);
    });
    const std::string path = dir.Path() + "/out-" + std::to_string(threads);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(out, 0);
    OutputBuffer output(out);
    const int status = tagger.Run(options, fds[0], output, threads);
    feeder.join();
    close(fds[0]);
    close(out);
    return Result{status, ReadFile(path), messages.str()};
  };
  TagOptions plain;
  TagOptions probabilities;
  probabilities.verbose = 1;
  probabilities.best = 2;
  TagOptions json;
  json.format = TagFormat::kJson;
  for (const TagOptions& options : {plain, probabilities, json}) {
    const Result one = run(options, 1);
    ASSERT_EQ(one.status, 1);
    ASSERT_NE(one.messages.find("ERROR: no tag allowed for word \"cat\"\n"), std::string::npos);
    ASSERT_NE(one.messages.find("WARNING: line 16002 of standard input ends in a carriage"),
              std::string::npos);
    for (size_t threads : {2, 4, 8}) {
      const Result many = run(options, threads);
      EXPECT_EQ(many.status, one.status) << threads;
      EXPECT_TRUE(many.out == one.out) << threads << " threads, " << many.out.size() << " bytes";
      EXPECT_EQ(many.messages, one.messages) << threads;
    }
  }
  // CoNLL-U: sentences go into batches whole; failures among them, a malformed line at the end.
  const std::string awkward = ReadFile(DataPath("conllu/awkward.conllu"));
  input.clear();
  for (int i = 0; i < 1500; ++i) input += awkward + "\n\n";
  input += "1\tthe\n";
  TagOptions conllu;
  conllu.format = TagFormat::kConllu;
  TagOptions conlluProbabilities = conllu;
  conlluProbabilities.verbose = 1;
  conlluProbabilities.column = ConlluColumn::kXpos;
  for (const TagOptions& options : {conllu, conlluProbabilities}) {
    const Result one = run(options, 1);
    ASSERT_EQ(one.status, 1);
    ASSERT_NE(one.messages.find("ERROR: no tag allowed for word \"cat\"\n"), std::string::npos);
    ASSERT_NE(one.messages.find("ERROR: malformed CoNLL-U at line 30001 of standard input"),
              std::string::npos);
    for (size_t threads : {2, 4, 8}) {
      const Result many = run(options, threads);
      EXPECT_EQ(many.status, one.status) << threads;
      EXPECT_TRUE(many.out == one.out) << threads << " threads, " << many.out.size() << " bytes";
      EXPECT_EQ(many.messages, one.messages) << threads;
    }
  }
}

}  // namespace
}  // namespace tarsel
