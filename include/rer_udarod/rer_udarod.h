/* rer_udarod's C interface, for programs and other languages' bindings: opaque handles,
 * buffers the caller owns, and errors as text. A model is never changed after loading: any
 * number of threads may tag with it at once, each through its own tagger. */
#ifndef RER_UDAROD_H
#define RER_UDAROD_H

#include <stddef.h>

#define RER_UDAROD_C_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rer_udarod_model rer_udarod_model;
typedef struct rer_udarod_tagger rer_udarod_tagger;

/* Every call that can fail takes `error` (room for `error_size` bytes, or NULL): on failure
 * it gets the message the commands print for the same failure, cut to fit and always ended
 * by a NUL.
 *
 * Pointers: `error` may be NULL, and so may an array of no elements (tokens, labels,
 * sequences, marginals with a count of 0). Any other NULL argument, or a NULL among the
 * tokens, makes the call fail (-1 or NULL, "ERROR: CALL: ARGUMENT is NULL"); the calls
 * without `error` give 0 or NULL for a NULL handle.
 *
 * Binary models and lexicons are mapped and read in place: replace them by renaming a new
 * file over them. Once one is cut short in place while in use, every call with its model
 * fails with "ERROR: crf model "PATH" changed while in use: ..." instead of the process
 * dying of SIGBUS: the library's SIGBUS handler, installed at the first load, acts only on
 * reads of its own mappings and passes any other SIGBUS on to the handler there before it
 * (or the default action). */

/* A CRF++ text model or a binary model, and unless `lexicon_path` is NULL or empty a text or
 * binary lexicon. NULL on failure. */
RER_UDAROD_C_API rer_udarod_model* rer_udarod_model_open(const char* model_path,
                                                         const char* lexicon_path, char* error,
                                                         size_t error_size);
/* A model in the caller's memory, which must stay unchanged until the model is freed. NULL
 * `data` fails unless `size` is 0 (an empty model, which fails as such). */
RER_UDAROD_C_API rer_udarod_model* rer_udarod_model_from_memory(const void* data, size_t size,
                                                                const char* lexicon_path,
                                                                char* error, size_t error_size);
/* Frees a model (NULL is fine); its taggers must be freed first. */
RER_UDAROD_C_API void rer_udarod_model_free(rer_udarod_model* model);

/* 0 for a NULL model. */
RER_UDAROD_C_API size_t rer_udarod_label_count(const rer_udarod_model* model);
/* The name of label `label`, valid while the model lives; NULL for a label out of range or
 * a NULL model. */
RER_UDAROD_C_API const char* rer_udarod_label_name(const rer_udarod_model* model, size_t label);

/* A tagger for one thread at a time; NULL when memory runs out or `model` is NULL. */
RER_UDAROD_C_API rer_udarod_tagger* rer_udarod_tagger_new(const rer_udarod_model* model);
/* NULL is fine. */
RER_UDAROD_C_API void rer_udarod_tagger_free(rer_udarod_tagger* tagger);

/* Tags the `count` tokens: labels[count] gets the best labelling's label ids. 0 on success,
 * -1 on failure (a sentence the tagger cannot tag). */
RER_UDAROD_C_API int rer_udarod_tag(rer_udarod_tagger* tagger, const char* const* tokens,
                                    size_t count, int* labels, char* error, size_t error_size);

/* As rer_udarod_tag, with the labelling's probability in *probability and, unless NULL,
 * marginals[count * label_count] each token's marginals, row by row. */
RER_UDAROD_C_API int rer_udarod_marginals(rer_udarod_tagger* tagger, const char* const* tokens,
                                          size_t count, int* labels, double* probability,
                                          double* marginals, char* error, size_t error_size);

/* The `best` most probable labellings, best first: sequences[best * count] gets them one
 * after the other, probabilities[best] their probabilities, *found how many there were (fewer
 * than `best` when fewer exist; 0 for a `best` of 0, which needs neither array). */
RER_UDAROD_C_API int rer_udarod_nbest(rer_udarod_tagger* tagger, const char* const* tokens,
                                      size_t count, size_t best, int* sequences,
                                      double* probabilities, size_t* found, char* error,
                                      size_t error_size);

/* Raw text cut into sentences of tokens as `rer_udarod-tool tokenize` cuts it: a blank line
 * (spaces, tabs and a carriage return alone) ends a paragraph, and a line end inside one is
 * white space. Every offset is a byte of the text; a byte that is not UTF-8, and a NUL, is a
 * character of its own inside its token. */
typedef struct rer_udarod_span {
  size_t begin, end; /* bytes [begin, end) of the text */
} rer_udarod_span;

typedef struct rer_udarod_token {
  size_t begin, end;
  size_t first_word, word_count; /* its words in `words`: one, or more for "don't" and such */
  int space_after;               /* 1 when white space or the text's end follows it */
} rer_udarod_token;

typedef struct rer_udarod_tokens {
  size_t sentence_count;
  /* Sentence k is tokens [sentences[k], sentences[k + 1]) (sentence_count + 1 entries), and
   * its paragraph begins on line lines[k] of the text (from 1). */
  const size_t* sentences;
  const size_t* lines;
  size_t token_count;
  const rer_udarod_token* tokens;
  size_t word_count;
  const rer_udarod_span* words;
} rer_udarod_tokens;

/* The sentences of the `length` bytes at `text` (NULL with a length of 0 is empty text), by
 * `convention`: "ud" (the UD English Web Treebank's, also for NULL), "brown" (the Brown
 * corpus's), "neutral" (that of UD treebanks in languages other than English), "french"
 * ("neutral" with French elision) or "welsh" ("neutral" with Welsh's clitics cut: "i" "'r").
 * NULL on failure (an unknown convention, out of memory);
 * free the result with rer_udarod_tokens_free. */
RER_UDAROD_C_API rer_udarod_tokens* rer_udarod_tokenize(const char* text, size_t length,
                                                        const char* convention, char* error,
                                                        size_t error_size);
/* NULL is fine. */
RER_UDAROD_C_API void rer_udarod_tokens_free(rer_udarod_tokens* tokens);

/* "MAJOR.MINOR.PATCH". */
RER_UDAROD_C_API const char* rer_udarod_version(void);

#ifdef __cplusplus
}
#endif

#endif
