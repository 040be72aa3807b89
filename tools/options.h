#pragma once

#include <charconv>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "corpus/corpus_reader.h"

namespace tarsel::tools {

// The options of one subcommand, declared before its arguments are read: flags, options that
// take a value (the next argument, whatever it holds, or what follows a one-letter name in
// the same argument: "-v1"), and the paths among them, in any order.
// A usage error gets one "ERROR: " line, on standard error or in the Status given; the
// subcommand then prints its usage line.
class Options {
 public:
  // Takes an option's value: true when it does, false after wants() or fail().
  using Take = std::function<bool(std::string_view value)>;

  // With `longForms`, also "--name=value", and "--" before paths that begin with "-". With
  // `said`, the messages are added to it rather than written to standard error, so that a
  // caller without a command line (the Python package) gets them as values.
  explicit Options(bool longForms = false, Status* said = nullptr)
      : longForms_(longForms), said_(said) {}
  // The handlers of format() hold on to it.
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // `names` are the forms of one option, such as {"-f", "--freq"}. A flag given again stays set.
  void Flag(std::initializer_list<std::string_view> names, bool& set);
  void Value(std::initializer_list<std::string_view> names, Take take);
  // --format word-tag|conllu ("text" also names word-tag), or under other `names`.
  void Format(std::optional<corpus::CorpusFormat>& format,
              std::initializer_list<std::string_view> names = {"--format"});
  // upos|xpos: the CoNLL-U column a tag is read from, under `names`.
  void Column(std::initializer_list<std::string_view> names, corpus::TagColumn& column);

  // Reads `args` in order, each option's value to its handler and every other argument to
  // `paths`; false at the first error, after its message. "-" alone is a path. False without a
  // message, before any handler runs, when `args` ask for help (HelpAsked() is then true).
  bool Parse(std::span<char* const> args, std::vector<std::string>& paths);

  // Whether `args` ask for help: "-h" or "--help" where an option can stand, anywhere among
  // the arguments, but never as an option's value (`-a --help` gives -a the value "--help")
  // nor after "--". An unknown option counts as a flag.
  bool AsksHelp(std::span<char* const> args) const;
  bool HelpAsked() const { return helpAsked_; }

  // For a handler: "ERROR: NAME wants WHAT, not "VALUE"", NAME as it was typed; false.
  bool Wants(std::string_view what) const;
  // For a handler: "ERROR: MESSAGE"; false.
  bool Fail(std::string_view message) const;

 private:
  struct Option {
    std::vector<std::string_view> names;
    bool* set = nullptr;  // a flag's, or null for an option with a value
    Take take;
  };
  const Option* Find(std::string_view name) const;
  // The message of a usage error, where messages go; false.
  bool Refuse(const std::string& line) const;

  bool longForms_;
  Status* said_;
  std::vector<Option> options_;
  std::string_view name_, value_;  // the option being taken, as typed, and its value
  bool helpAsked_ = false;
};

// `text` as a whole number (or a floating-point one for a floating-point type), all of it.
template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace tarsel::tools
