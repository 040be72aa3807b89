// rer_udarod-tool train in a build without the trainer (RER_UDAROD_TRAINER=OFF): one line that
// says so, whatever the arguments.

#include <iostream>

#include "subcommands.h"

namespace tarsel::tools {

int TrainMain(std::span<char* const> /*args*/) {
  std::cerr << "ERROR: this rer_udarod-tool was built without the trainer "
               "(-DRER_UDAROD_TRAINER=OFF): build it with liblbfgs-dev installed to train\n";
  return 1;
}

}  // namespace tarsel::tools
