#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace tarsel {

// One "%x[row,col]" reference of a template, with the literal text before it.
struct TemplateItem {
  int row = 0;
  int column = 0;
  std::string prefix;
};

// One CRF++ feature template line. type: 0 unigram ("U..."), 1 bigram ("B..."), -1 for a
// line of unexpected type, which has no references and always expands to "".
struct CRFPPTemplate {
  std::string text;
  int type = -1;
  int itemCount = 0;
  std::string suffix;
  std::vector<TemplateItem> items;
};

// Parses one template line; a line that begins with neither "U" nor "B" becomes a template
// of type -1, which its reader reports (the text reader goes on, the binary one refuses it).
CRFPPTemplate ParseTemplate(std::string_view line);

// The clique of a template set: from the lowest referenced row (at most 0, at most -1 when
// there is a bigram template) to the highest (at least 0). Sets the current token's slot
// and the number of slots; a set without templates gives 0 and 1.
void ApplyCliqueRule(const std::vector<CRFPPTemplate>& templates, int& cliqueOffset,
                     int& cliqueSize);

// One warning line in `status` for each bigram template with references, naming `path`:
// only the bare "B" enters the transition score.
void WarnIgnoredBigramTemplates(const std::vector<CRFPPTemplate>& templates,
                                const std::string& path, Status& status);

// At load, in `status`: "ERROR: invalid column ..." once for each template that reads a column outside
// the 12, in template order, then one warning naming `path` when a template does or the
// header's xsize (`xSize`, or -1 where the file has none) is not 12: such a model was
// trained on other columns.
void ReportForeignColumns(const std::vector<CRFPPTemplate>& templates, int xSize,
                          const std::string& path, Status& status);

}  // namespace tarsel
