// Tags each line of standard input (tokens separated by spaces) with MODEL [LEXICON].
#include <iostream>
#include <iterator>
#include <sstream>
#include <rer_udarod/rer_udarod.hpp>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    rer_udarod::Tagger tagger(rer_udarod::Model::Open(argv[1], argc > 2 ? argv[2] : ""));
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream in(line);
      const std::vector<std::string> words(std::istream_iterator<std::string>(in), {});
      const std::vector<std::string> tags = tagger.TagNames({words.begin(), words.end()});
      for (size_t i = 0; i < words.size(); ++i) {
        std::cout << (i > 0 ? " " : "") << words[i] << '/' << tags[i];
      }
      std::cout << '\n';
    }
  } catch (const rer_udarod::Error& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
