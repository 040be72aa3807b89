#include "train/template_set.h"

namespace tarsel::train {

FeatureExpander::FeatureExpander(const TemplateSet& set) : set_(set) {
  unigrams_.reserve(set.unigram.size());
  for (size_t index : set.unigram) unigrams_.emplace_back(set.templates[index]);
}

Status ReadTemplates(std::istream& in, const std::string& name, TemplateSet& set) {
  set = TemplateSet();
  Status status;
  std::string line;
  size_t lineNumber = 0;
  auto fail = [&](const std::string& what) {
    return status.Fail("ERROR: line " + std::to_string(lineNumber) + " of \"" + name +
                       "\": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != 'U' && line[0] != 'B') {
      return fail("\"" + line + "\" is not a template: templates begin with \"U\" or \"B\"");
    }
    CRFPPTemplate tpl = ParseTemplate(line);
    for (const TemplateItem& item : tpl.items) {
      if (item.column >= kFeatureColumns) {
        return fail("template \"" + line + "\" refers to column " + std::to_string(item.column) +
                    ", but feature rows have columns 0 to " +
                    std::to_string(kFeatureColumns - 1));
      }
    }
    if (tpl.type == 0) {
      set.unigram.push_back(set.templates.size());
    } else if (tpl.items.empty()) {
      set.transitions = true;
    } else {
      std::string warning = "WARNING: bigram template \"";
      warning += line;
      warning += "\" on line ";
      warning += std::to_string(lineNumber);
      warning += " of \"";
      warning += name;
      warning += "\" is left out: the tagger scores only the bare \"B\"";
      status.Warn(warning);
    }
    set.templates.push_back(std::move(tpl));
  }
  if (in.bad()) return status.Fail("ERROR: could not read \"" + name + "\"");
  if (set.unigram.empty() && !set.transitions) {
    return status.Fail("ERROR: \"" + name + "\" holds no template that yields features");
  }
  ApplyCliqueRule(set.templates, set.cliqueOffset, set.cliqueSize);
  return status;
}

}  // namespace tarsel::train
