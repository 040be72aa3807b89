// rer_udarod-tool SUBCOMMAND ...: companion commands of the tagger.

#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "common/standard_streams.h"
#include "subcommands.h"
#include "tool_paths.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: rer_udarod-tool <command> [arguments]\n"
         "       rer_udarod-tool --version\n\ncommands:\n";
  for (const auto& command : tarsel::tools::Subcommands()) {
    out << "  " << command.name << " " << command.usage << "\n      " << command.summary << "\n";
  }
  out << "\nA path \"-\" is standard input where a command reads, standard output where it "
         "writes.\n'rer_udarod-tool <command> --help' describes one command and its options.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarsel::StandardStreamsOpen("run rer_udarod-tool with standard input, output and error "
                                   "open (/dev/null for one it does not use)")) {
    return 1;
  }
  tarsel::SetUpCommandStreams();
  if (argc < 2) {
    Usage(std::cerr);
    return 2;
  }
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help") {
    Usage(std::cout);
    return tarsel::tools::FinishStandardOutput() ? 0 : 1;
  }
  if (name == "--version") {
    // The project's version and the build, from CMake.
    constexpr std::string_view type = RER_UDAROD_BUILD_TYPE;
    std::cout << "rer_udarod-tool " << RER_UDAROD_VERSION << " (" << RER_UDAROD_COMPILER << ", "
              << (type.empty() ? "no build type" : type) << " build)\n";
    return tarsel::tools::FinishStandardOutput() ? 0 : 1;
  }
  for (const auto& command : tarsel::tools::Subcommands()) {
    if (command.name != name) continue;
    try {
      return command.run(std::span<char* const>(argv + 2, argc - 2));
    } catch (const std::bad_alloc&) {
      std::cout.flush();
      std::cerr << "ERROR: out of memory while running rer_udarod-tool " << name << "\n";
      return 1;
    }
  }
  std::cerr << "rer_udarod-tool: unknown command \"" << name << "\"\n";
  Usage(std::cerr);
  return 2;
}
