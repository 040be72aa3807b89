#include <iostream>

#include "subcommands.h"

namespace tarsel::tools {

int CompileLexiconMain(std::span<char* const>) {
  std::cerr << "ERROR: not built yet\n";
  return 1;
}

}  // namespace tarsel::tools
