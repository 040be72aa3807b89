#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `argv` (argv[0] is the program's path) with `input` on standard input and returns
// what it wrote and how it ended.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

// A command running beside the test, which writes to its standard input and reads its
// standard output as it goes, as a program that uses it as a co-process does.
class Coprocess {
 public:
  struct Options {
    std::string inputFile{};         // standard input from this file instead of a pipe
    bool nonBlockingInput = false;   // O_NONBLOCK on the command's standard input pipe
    bool nonBlockingOutput = false;  // and on its standard output pipe
    bool nonBlockingError = false;   // and on its standard error pipe
  };
  explicit Coprocess(const std::vector<std::string>& argv) : Coprocess(argv, Options{}) {}
  Coprocess(const std::vector<std::string>& argv, const Options& options);
  ~Coprocess();  // kills the command if Finish was not called
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  // Writes all of `text` to the command's standard input; false when it could not (the
  // command no longer reads).
  bool Write(const std::string& text);
  // Standard output up to and including the next "\n"; what came without one when output
  // ends or nothing arrives for 20 seconds.
  std::string ReadLine();
  // Closes standard input, reads the rest of both outputs and waits for the command's end:
  // `out` holds what ReadLine did not return.
  CommandResult Finish();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;
};

// Runs `argv` as RunCommand does, but with `input` coming down a non-blocking pipe in bursts
// of `burst` bytes with a pause after each, as from a producer that writes as it goes: a
// reader that takes "nothing yet" (EAGAIN) for the end or for an error sees only the first
// burst. With `nonBlockingOutput`, standard output and standard error are non-blocking pipes
// too.
CommandResult RunWithPausingInput(const std::vector<std::string>& argv, const std::string& input,
                                  size_t burst = 100, bool nonBlockingOutput = false);

// The built commands.
inline const std::string kTagger = RER_UDAROD_BIN;
inline const std::string kTool = RER_UDAROD_TOOL_BIN;
// What `rer_udarod-tool tag` says on a usage error.
inline const std::string kTagUsage =
    "usage: rer_udarod-tool tag [-v 0|1|2] [-n N] [--format word-tag|crfpp|json|conllu] "
    "[--column upos|xpos] [-t N] [--progress|--no-progress] "
    "[--raw [--tokenizer ud|brown|neutral|french|welsh] [--paragraph blank|line]] [-o OUT] {MODEL [LEXICON] | -m MODEL [-l LEXICON] [FILE...]}\n";

// `rer_udarod ARGS...` and `rer_udarod-tool SUBCOMMAND ARGS...`, as RunCommand.
CommandResult RunTagger(const std::vector<std::string>& args, const std::string& input = "");
CommandResult RunTool(const std::string& subcommand, const std::vector<std::string>& args,
                      const std::string& input = "");

// One run in a table of them: the arguments after the command, what goes to standard input,
// and the exact standard output, standard error and exit status it must give.
struct RunCase {
  std::string name{};
  std::vector<std::string> args{};
  std::string input{};
  std::string out{};
  std::string err{};
  int status = 0;
};

// Path of a file in tests/data.
std::string DataPath(const std::string& name);

// A fresh empty folder for one test, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes `content` to `name` in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> FolderContents(const std::string& folder);

}  // namespace testing_support
