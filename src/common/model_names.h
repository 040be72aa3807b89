#pragma once

#include <string>
#include <vector>

namespace tarsel {

// A model as the catalogue of a models folder (catalogue.tsv) lists it: its file is
// NAME.bin in that folder. The fields from `treebank` on are optional in the catalogue and
// empty where it does not give them.
struct CatalogueEntry {
  std::string name;
  std::vector<std::string> aliases;
  std::string language;
  std::string tagset;
  std::string accuracy;
  std::string license;
  std::string attribution;
  std::string treebank;  // the corpus and its release, "UD_French-Sequoia 2.16"
  std::string script;
  std::string trainWords;
  std::string devAccuracy;
  std::string testAccuracy;
  std::string unknownAccuracy;  // on the test words not in the training set
  std::string wordsPerSecond;
};

// The catalogue of `folder`, in its order; empty where the folder has none. Lines that are
// empty or begin with '#' are skipped, as are lines of fewer than seven tab-separated fields.
// Fields 8 to 14 may be left out, or be "-", where they are not known; fields past the 14th
// are ignored.
std::vector<CatalogueEntry> ReadCatalogue(const std::string& folder);

// The folders a model name is looked up in, first first: each folder of $RER_UDAROD_MODELS
// (separated by ':'), ../share/rer_udarod/models beside the running executable, the install
// prefix's share/rer_udarod/models and the source tree's models/, each once.
std::vector<std::string> ModelFolders();

// The file to load for a model argument: `model` itself when it names an existing file or
// has a '/' in it (a path is never a name), else NAME.bin in the first of ModelFolders()
// whose catalogue lists `model` as a name or an alias, or that holds `model`.bin; else
// `model` unchanged, so that its load fails as that of a missing file does.
std::string ModelFilePath(const std::string& model);

// The catalogue language of a model argument ("English", "French"...): that of the entry for
// the file ModelFilePath(model) gives, where the catalogue of the folder the file is in lists
// its stem (models/fr_sequoia-upos.bin: fr_sequoia-upos) as a name; else "".
std::string ModelLanguage(const std::string& model);

}  // namespace tarsel
