// ReadCatalogue: the seven fields every line has, the seven optional ones after them ("-" or
// absent for unknown), and the lines it skips.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/model_names.h"
#include "support/run_command.h"

namespace tarsel {
namespace {

using testing_support::TempDir;

// The name and the fields from the 3rd on, in the catalogue's order.
std::vector<std::string> Fields(const CatalogueEntry& e) {
  return {e.name,         e.language,    e.tagset,     e.accuracy,     e.license,
          e.attribution,  e.treebank,    e.script,     e.trainWords,   e.devAccuracy,
          e.testAccuracy, e.unknownAccuracy, e.wordsPerSecond};
}

TEST(Catalogue, SevenToFourteenFields) {
  TempDir folder;
  folder.Write("catalogue.tsv",
               "# name\taliases\t...\n"
               "en-old\ten,en-upos\tEnglish\tUPOS\t90%\tCC0\tus\n"
               "fr-new\tfr\tFrench\tUPOS (17 tags)\t97.50% on test\tLGPL-LR\tthem\t"
               "UD_French-Sequoia 2.16\tLatin\t50,502\t97.12%\t97.50%\t90.01%\t410,000\n"
               "hy-some\t-\tArmenian\tUPOS\t-\tCC BY-SA 4.0\tbsut\tUD_Armenian-BSUT 2.16\t-\t"
               "21,246\n"
               "ug-more\t-\tUyghur\tUPOS\t88%\tCC BY-SA 4.0\tudt\t-\tArabic\t-\t-\t88.1%\t-\t"
               "300,000\tan extra field\n"
               "\n"
               "short\tx\tEnglish\tUPOS\t90%\tCC0\n"
               "\tnameless\tEnglish\tUPOS\t90%\tCC0\tus\n");
  const std::vector<CatalogueEntry> entries = ReadCatalogue(folder.Path());
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<std::vector<std::string>> expected = {
      {"en-old", "English", "UPOS", "90%", "CC0", "us", "", "", "", "", "", "", ""},
      {"fr-new", "French", "UPOS (17 tags)", "97.50% on test", "LGPL-LR", "them",
       "UD_French-Sequoia 2.16", "Latin", "50,502", "97.12%", "97.50%", "90.01%", "410,000"},
      // "-" is unknown from the 8th field on only: the 5th is kept as it stands.
      {"hy-some", "Armenian", "UPOS", "-", "CC BY-SA 4.0", "bsut", "UD_Armenian-BSUT 2.16", "",
       "21,246", "", "", "", ""},
      {"ug-more", "Uyghur", "UPOS", "88%", "CC BY-SA 4.0", "udt", "", "Arabic", "", "", "88.1%",
       "", "300,000"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(Fields(entries[i]), expected[i]) << "entry " << i;
  }
  EXPECT_EQ(entries[0].aliases, (std::vector<std::string>{"en", "en-upos"}));
  EXPECT_EQ(entries[1].aliases, (std::vector<std::string>{"fr"}));
  EXPECT_TRUE(entries[2].aliases.empty());
}

TEST(Catalogue, AFolderWithoutOneHasNone) {
  TempDir folder;
  EXPECT_TRUE(ReadCatalogue(folder.Path()).empty());
}

}  // namespace
}  // namespace tarsel
