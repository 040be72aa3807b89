#include "options.h"

#include <iostream>

namespace tarsel::tools {

void Options::Flag(std::initializer_list<std::string_view> names, bool& set) {
  options_.push_back({names, &set, nullptr});
}

void Options::Value(std::initializer_list<std::string_view> names, Take take) {
  options_.push_back({names, nullptr, std::move(take)});
}

void Options::Format(std::optional<corpus::CorpusFormat>& format,
                     std::initializer_list<std::string_view> names) {
  Value(names, [this, &format](std::string_view value) {
    // "text": tag's old name for its word/tag output, kept so that one name reads everywhere.
    if (value == "word-tag" || value == "text") {
      format = corpus::CorpusFormat::kWordTag;
    } else if (value == "conllu") {
      format = corpus::CorpusFormat::kConllu;
    } else {
      return Wants("word-tag or conllu");
    }
    return true;
  });
}

void Options::Column(std::initializer_list<std::string_view> names, corpus::TagColumn& column) {
  Value(names, [this, &column](std::string_view value) {
    if (value == "upos") {
      column = corpus::TagColumn::kUpos;
    } else if (value == "xpos") {
      column = corpus::TagColumn::kXpos;
    } else {
      return Wants("upos or xpos");
    }
    return true;
  });
}

const Options::Option* Options::Find(std::string_view name) const {
  for (const Option& option : options_) {
    for (std::string_view form : option.names) {
      if (form == name) return &option;
    }
  }
  return nullptr;
}

bool Options::AsksHelp(std::span<char* const> args) const {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "-h" || arg == "--help") return true;
    if (longForms_ && arg == "--") return false;
    if (longForms_ && arg.starts_with("--") && arg.find('=') != std::string_view::npos) continue;
    const Option* option = Find(arg);
    if (option != nullptr && option->set == nullptr) ++i;  // its value, whatever it holds
  }
  return false;
}

bool Options::Parse(std::span<char* const> args, std::vector<std::string>& paths) {
  helpAsked_ = AsksHelp(args);
  if (helpAsked_) return false;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (ended || arg.size() < 2 || arg[0] != '-') {
      paths.emplace_back(arg);
      continue;
    }
    if (longForms_ && arg == "--") {
      ended = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> attached;
    if (size_t equals = arg.find('=');
        longForms_ && arg.starts_with("--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      attached = arg.substr(equals + 1);
    }
    const Option* option = Find(name);
    if (option == nullptr && !arg.starts_with("--") && arg.size() > 2 && arg[2] != '=') {
      // "-v1" as crf_test takes it: a one-letter option with its value attached.
      option = Find(arg.substr(0, 2));
      if (option != nullptr && option->set == nullptr) {
        name = arg.substr(0, 2);
        attached = arg.substr(2);
      } else {
        option = nullptr;
      }
    }
    if (option == nullptr || (option->set != nullptr && attached)) {
      return Refuse("ERROR: unknown option \"" + std::string(arg) + "\"");
    }
    if (option->set != nullptr) {
      *option->set = true;
      continue;
    }
    if (attached) {
      value_ = *attached;
    } else if (i + 1 < args.size()) {
      value_ = args[++i];
    } else {
      return Refuse("ERROR: " + std::string(name) + " wants a value");
    }
    name_ = name;
    if (!option->take(value_)) return false;
  }
  return true;
}

bool Options::Wants(std::string_view what) const {
  return Refuse("ERROR: " + std::string(name_) + " wants " + std::string(what) + ", not \"" +
                std::string(value_) + "\"");
}

bool Options::Fail(std::string_view message) const {
  return Refuse("ERROR: " + std::string(message));
}

bool Options::Refuse(const std::string& line) const {
  if (said_ != nullptr) {
    said_->Fail(line);
  } else {
    std::cerr << line << "\n";
  }
  return false;
}

}  // namespace tarsel::tools
