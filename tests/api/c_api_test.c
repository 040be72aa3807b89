/* The C interface from a C program: a model, a tagger, tags, probabilities, the n best, raw
 * text cut into tokens, and errors as text. Exit status 0 when every check holds; each failure prints a line. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "rer_udarod/rer_udarod.h"

static int failures = 0;

static void check(int holds, const char* what) {
  if (!holds) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* The sentences as text, read back through their offsets: "@LINE" and the tokens of each,
 * a token's words joined by "+", "~" after a token without space after it, " | " between
 * sentences; a byte below 0x20 shown as "?". */
static void render(const char* text, const rer_udarod_tokens* cut, char* out, size_t size) {
  size_t at = 0;
  out[0] = '\0';
  for (size_t k = 0; k < cut->sentence_count; ++k) {
    at += (size_t)snprintf(out + at, size - at, "%s@%zu", k > 0 ? " | " : "", cut->lines[k]);
    for (size_t t = cut->sentences[k]; t < cut->sentences[k + 1]; ++t) {
      const rer_udarod_token* token = &cut->tokens[t];
      at += (size_t)snprintf(out + at, size - at, " ");
      for (size_t w = token->first_word; w < token->first_word + token->word_count; ++w) {
        if (w > token->first_word) at += (size_t)snprintf(out + at, size - at, "+");
        for (size_t b = cut->words[w].begin; b < cut->words[w].end && at + 1 < size; ++b) {
          out[at++] = (unsigned char)text[b] < 0x20 ? '?' : text[b];
        }
        out[at] = '\0';
      }
      check(token->begin == cut->words[token->first_word].begin &&
                token->end == cut->words[token->first_word + token->word_count - 1].end,
            "a token spans its words");
      if (!token->space_after) at += (size_t)snprintf(out + at, size - at, "~");
    }
  }
}

static void check_tokenize(void) {
  static const struct {
    const char* text;
    size_t length;
    const char* convention;
    const char* expected;
  } cases[] = {
      {"I can't\nsee.\n\nGo!", 17, NULL, "@1 I ca+n't see~ . | @4 Go~ !"},
      {"I can't\nsee.\n\nGo!", 17, "brown", "@1 I can't see~ . | @4 Go~ !"},
      {"I can't e-mail 5pm.", 19, "neutral", "@1 I can't e-mail 5pm~ ."},
      {"L'homme-clé a-t-il", 19, "french", "@1 L'~ homme-clé a~ -t-il"},
      {"Mae'r plant i'w gweld", 21, "welsh", "@1 Mae~ 'r plant i~ 'w gweld"},
      {"Hi. Yo.\n \t\r\n\nOk", 15, "ud", "@1 Hi~ . | @1 Yo~ . | @4 Ok"},
      {"a\0b \xff.", 6, "ud", "@1 a?b \xff~ ."},
      {"  \n \r\n", 6, NULL, ""},
      {NULL, 0, NULL, ""},
  };
  char error[256];
  char shown[256];
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    rer_udarod_tokens* cut = rer_udarod_tokenize(cases[c].text, cases[c].length,
                                                 cases[c].convention, error, sizeof error);
    check(cut != NULL, "tokenize");
    if (cut == NULL) continue;
    render(cases[c].text, cut, shown, sizeof shown);
    if (strcmp(shown, cases[c].expected) != 0) printf("got \"%s\"\n", shown);
    check(strcmp(shown, cases[c].expected) == 0, cases[c].expected);
    check(cut->sentences[cut->sentence_count] == cut->token_count, "every token in a sentence");
    rer_udarod_tokens_free(cut);
  }
  check(rer_udarod_tokenize("x", 1, "penn", error, sizeof error) == NULL &&
            strcmp(error, "ERROR: rer_udarod_tokenize: the convention \"penn\" is none of "
                          "\"ud\", \"brown\", \"neutral\", \"french\" and \"welsh\"") == 0,
        "an unknown convention");
  check(rer_udarod_tokenize(NULL, 3, NULL, error, sizeof error) == NULL &&
            strcmp(error, "ERROR: rer_udarod_tokenize: text is NULL") == 0,
        "NULL text with a length");
  rer_udarod_tokens_free(NULL);
}

int main(void) {
  char error[256];
  rer_udarod_model* model = rer_udarod_model_open(TEST_DATA_DIR "/tiny.model", NULL, error,
                                                  sizeof error);
  check(model != NULL, "the tiny model opens");
  if (model == NULL) return 1;
  check(rer_udarod_label_count(model) == 2, "two labels");
  check(strcmp(rer_udarod_label_name(model, 1), "NN") == 0, "label 1 is NN");
  check(rer_udarod_label_name(model, 2) == NULL, "no label 2");

  rer_udarod_tagger* tagger = rer_udarod_tagger_new(model);
  const char* words[] = {"the", "cat"};
  int labels[2] = {-1, -1};
  check(rer_udarod_tag(tagger, words, 2, labels, error, sizeof error) == 0, "tags");
  check(labels[0] == 0 && labels[1] == 1, "the/DT cat/NN");

  double probability = 0.0;
  double marginals[4];
  check(rer_udarod_marginals(tagger, words, 2, labels, &probability, marginals, error,
                             sizeof error) == 0,
        "marginals");
  check(fabs(probability - 0.715238) < 1e-6, "the sequence's probability");
  check(fabs(marginals[0] + marginals[1] - 1.0) < 1e-12, "the first token's marginals sum to 1");

  int sequences[2 * 8];
  double probabilities[8];
  size_t found = 0;
  check(rer_udarod_nbest(tagger, words, 2, 8, sequences, probabilities, &found, error,
                         sizeof error) == 0,
        "n-best");
  check(found == 4, "four labellings of two tokens and two labels");
  check(sequences[2] == 0 && sequences[3] == 0, "the second best is DT DT");
  check(probabilities[0] >= probabilities[1] && probabilities[1] >= probabilities[3],
        "best first");
  /* NULL where an argument is needed: -1 and a message naming it, never a crash. NULL
   * arrays of no elements are fine. */
  const char* with_null[] = {"the", NULL};
  const struct {
    const char* what;
    int status;
    const char* message;
  } nulls[] = {
      {"NULL tagger", rer_udarod_tag(NULL, words, 2, labels, error, sizeof error),
       "ERROR: rer_udarod_tag: tagger is NULL"},
      {"NULL tokens", rer_udarod_tag(tagger, NULL, 2, labels, error, sizeof error),
       "ERROR: rer_udarod_tag: tokens is NULL"},
      {"a NULL token", rer_udarod_tag(tagger, with_null, 2, labels, error, sizeof error),
       "ERROR: rer_udarod_tag: token 1 is NULL"},
      {"NULL labels", rer_udarod_tag(tagger, words, 2, NULL, error, sizeof error),
       "ERROR: rer_udarod_tag: labels is NULL"},
      {"no tokens", rer_udarod_tag(tagger, NULL, 0, NULL, error, sizeof error), NULL},
      {"NULL marginals labels",
       rer_udarod_marginals(tagger, words, 2, NULL, &probability, NULL, error, sizeof error),
       "ERROR: rer_udarod_marginals: labels is NULL"},
      {"NULL probability",
       rer_udarod_marginals(tagger, words, 2, labels, NULL, NULL, error, sizeof error),
       "ERROR: rer_udarod_marginals: probability is NULL"},
      {"NULL found", rer_udarod_nbest(tagger, words, 2, 8, sequences, probabilities, NULL, error,
                                      sizeof error),
       "ERROR: rer_udarod_nbest: found is NULL"},
      {"NULL sequences", rer_udarod_nbest(tagger, words, 2, 8, NULL, probabilities, &found,
                                          error, sizeof error),
       "ERROR: rer_udarod_nbest: sequences is NULL"},
      {"NULL probabilities", rer_udarod_nbest(tagger, words, 2, 8, sequences, NULL, &found,
                                              error, sizeof error),
       "ERROR: rer_udarod_nbest: probabilities is NULL"},
      {"no best", rer_udarod_nbest(tagger, words, 2, 0, NULL, NULL, &found, error,
                                   sizeof error), NULL},
      {"NULL nbest tokens", rer_udarod_nbest(tagger, NULL, 2, 8, sequences, probabilities,
                                             &found, error, sizeof error),
       "ERROR: rer_udarod_nbest: tokens is NULL"},
  };
  /* Each call's message is read after all ran: only the last one's is still in `error`. */
  for (size_t i = 0; i < sizeof nulls / sizeof nulls[0]; ++i) {
    check(nulls[i].status == (nulls[i].message != NULL ? -1 : 0), nulls[i].what);
  }
  check(rer_udarod_tag(tagger, words, 2, NULL, error, sizeof error) == -1 &&
            strcmp(error, "ERROR: rer_udarod_tag: labels is NULL") == 0,
        "the message names the NULL argument");
  check(rer_udarod_tagger_new(NULL) == NULL, "no tagger of a NULL model");
  check(rer_udarod_label_count(NULL) == 0 && rer_udarod_label_name(NULL, 0) == NULL,
        "no labels of a NULL model");
  check(rer_udarod_model_open(NULL, NULL, error, sizeof error) == NULL &&
            strcmp(error, "ERROR: rer_udarod_model_open: model_path is NULL") == 0,
        "a NULL model path");
  check(rer_udarod_model_from_memory(NULL, 100, NULL, error, sizeof error) == NULL &&
            strcmp(error,
                   "ERROR: the model from memory is a null pointer with a size of 100 bytes") ==
                0,
        "NULL model bytes");
  rer_udarod_tagger_free(NULL);
  rer_udarod_tagger_free(tagger);
  rer_udarod_model_free(model);

  /* A missing model: NULL, and the message the tagger prints, cut to the buffer. */
  check(rer_udarod_model_open("/nonexistent/model", NULL, error, sizeof error) == NULL,
        "a missing model fails");
  check(strncmp(error, "ERROR: ", 7) == 0 && strstr(error, "/nonexistent/model") != NULL,
        "its message names it");
  char small[8];
  rer_udarod_model_open("/nonexistent/model", NULL, small, sizeof small);
  check(strcmp(small, "ERROR: ") == 0, "a message cut to fit, ended by NUL");
  check(strlen(rer_udarod_version()) > 0, "a version");
  check_tokenize();
  return failures == 0 ? 0 : 1;
}
