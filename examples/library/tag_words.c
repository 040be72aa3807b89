/* Tags the words of its command line with MODEL: tag_words MODEL WORD... */
#include <stdio.h>
#include <stdlib.h>
#include <rer_udarod/rer_udarod.h>

int main(int argc, char** argv) {
  char error[512];
  if (argc < 3) return 2;
  rer_udarod_model* model = rer_udarod_model_open(argv[1], NULL, error, sizeof error);
  if (model == NULL) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  rer_udarod_tagger* tagger = rer_udarod_tagger_new(model);
  size_t count = (size_t)(argc - 2);
  int* labels = malloc(count * sizeof *labels);
  int status = rer_udarod_tag(tagger, (const char* const*)argv + 2, count, labels, error,
                              sizeof error);
  if (status != 0) fprintf(stderr, "%s\n", error);
  for (size_t i = 0; status == 0 && i < count; ++i) {
    printf("%s/%s%s", argv[2 + i], rer_udarod_label_name(model, (size_t)labels[i]),
           i + 1 < count ? " " : "\n");
  }
  free(labels);
  rer_udarod_tagger_free(tagger);
  rer_udarod_model_free(model);
  return status == 0 ? 0 : 1;
}
