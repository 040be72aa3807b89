// The tokenizer: each convention's hard cases, offsets that map back to the input, and lines
// that are long, empty or not UTF-8.

#include "tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using tarsel::Tokenizer;

// The sentences of `line`, separated by " | ", each token separated by one space and a token
// of several words written as token(word|word).
std::string Cut(Tokenizer& tokenizer, std::string_view line) {
  tokenizer.Tokenize(line);
  std::string out;
  const auto piece = [&](size_t begin, size_t end) { return line.substr(begin, end - begin); };
  for (const Tokenizer::Sentence& sentence : tokenizer.Sentences()) {
    if (!out.empty()) out += " | ";
    for (size_t t = sentence.firstToken; t < sentence.firstToken + sentence.tokenCount; ++t) {
      const Tokenizer::Token& token = tokenizer.Tokens()[t];
      if (t > sentence.firstToken) out += ' ';
      out += piece(token.begin, token.end);
      if (token.wordCount == 1) continue;
      out += '(';
      for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
        if (w > token.firstWord) out += '|';
        out += piece(tokenizer.Words()[w].begin, tokenizer.Words()[w].end);
      }
      out += ')';
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::string_view line;
  const char* cut;
};

TEST(Tokenizer, CutsAsTheWebTreebank) {
  const Case cases[] = {
      {"quotes and commas", "He said so,\" and left.", "He said so , \" and left ."},
      {"an ellipsis within a sentence", "Wait... what?", "Wait ... what ?"},
      {"abbreviations", "The U.S. and e.g. Mr. Smith.", "The U.S. and e.g. Mr. Smith ."},
      {"numbers and money", "3.5 or $5 for 1,000 at 7:30", "3.5 or $ 5 for 1,000 at 7:30"},
      {"units after numbers, not ordinals", "at 7:30PM, 5pm or 20kg on the 5th",
       "at 7:30 PM , 5 pm or 20 kg on the 5th"},
      {"years", "in '68 and the 1980s", "in '68 and the 1980s"},
      {"n't", "can't won't don't", "can't(ca|n't) won't(wo|n't) don't(do|n't)"},
      {"clitics", "I'm John's it’s", "I'm(I|'m) John's(John|'s) it’s(it|’s)"},
      {"clitics without apostrophes", "gonna cannot dont",
       "gonna(gon|na) cannot(can|not) dont(do|nt)"},
      {"plural possessive", "the parents' house", "the parents'(parents|') house"},
      {"single quotes", "a 'quoted' word", "a ' quoted ' word"},
      {"apostrophes inside words", "o'clock and rock 'n' roll", "o'clock and rock 'n' roll"},
      {"clitics written apart", "Jones 's car , you 're", "Jones 's car , you 're"},
      {"hyphens", "e-mail al-Qaeda 713-853-3989", "e-mail al - Qaeda 713-853-3989"},
      {"URL before a full stop", "See http://example.com/a?b=1.",
       "See http://example.com/a?b=1 ."},
      {"www address", "at www.example.org, now", "at www.example.org , now"},
      {"e-mail address in brackets", "(me.you@example.com) <a@b.org>",
       "( me.you@example.com ) < a@b.org >"},
      {"emoticons", "great :) thanks ;-) bye :(", "great :) thanks ;-) bye :("},
      {"runs of marks", "What?! No!!! -- ok", "What ?! | No !!! -- ok"},
      {"sentences", "I came. You left! \"Why?\" he asked. Mr. Smith agreed.",
       "I came . | You left ! | \" Why ? \" he asked . | Mr. Smith agreed ."},
      {"no sentence after an abbreviation", "It costs 5 p. per day.", "It costs 5 p. per day ."},
      {"web text's lower-case sentences", "thanks. see you... soon, \"ok?\" he said",
       "thanks . | see you ... soon , \" ok ? \" he said"},
      {"closing brackets stay with the sentence", "(It is.) Then", "( It is . ) | Then"},
      {"CJK ideographs and their full stops", "日本語。テスト！", "日 本 語 。 | テ ス ト ！"},
      {"emoji with modifiers and joiners", "ok 👍🏽 👨‍👩‍👧!", "ok 👍🏽 👨‍👩‍👧 !"},
      {"other scripts' punctuation", "«Привет», сказал он؟ Да.",
       "« Привет » , сказал он ؟ | Да ."},
      {"only spaces", "   \t ", ""},
      {"empty", "", ""},
      {"bytes that are not UTF-8", "a\xFF\xFE" "b c\xC3", "a\xFF\xFE" "b c\xC3"},
  };
  Tokenizer tokenizer(Tokenizer::Convention::kUd);
  for (const Case& c : cases) EXPECT_EQ(Cut(tokenizer, c.line), c.cut) << c.name;
}

TEST(Tokenizer, CutsAsTheBrownCorpus) {
  const Case cases[] = {
      {"contractions and possessives whole", "I can't see John's car.",
       "I can't see John's car ."},
      {"money and percentages whole", "$5 or 10%, 1,000", "$5 or 10% , 1,000"},
      {"hyphens and slashes whole", "a well-known and/or so-called", "a well-known and/or so-called"},
      {"Brown's quotes", "``Why?'' he asked.", "`` Why ? '' he asked ."},
      {"dropped letters", "goin' with 'em in '48", "goin' with 'em in '48"},
      {"marks written apart", "so ;; why??", "so ; ; why ? ?"},
      {"dashes between words", "this--that", "this -- that"},
      {"abbreviations", "Mr. Jones of Calif. came, etc.", "Mr. Jones of Calif. came , etc."},
      {"o'clock and 'n'", "at 5 o'clock, rock 'n' roll", "at 5 o'clock , rock 'n' roll"},
  };
  Tokenizer tokenizer(Tokenizer::Convention::kBrown);
  for (const Case& c : cases) EXPECT_EQ(Cut(tokenizer, c.line), c.cut) << c.name;
}

// Each rule of the neutral convention, with a case in each script it bears on.
TEST(Tokenizer, CutsAsTheTreebanksOfOtherLanguages) {
  const Case cases[] = {
      {"Latin punctuation", "Olá, mundo (e tu)!", "Olá , mundo ( e tu ) !"},
      {"Armenian comma and full stop", "Սա թե՝ սազ եմ շինելու։", "Սա թե ՝ սազ եմ շինելու ։"},
      {"Uyghur comma, semicolon and question mark", "لېكىن، ئۇ؛ قىلمىدى؟",
       "لېكىن ، ئۇ ؛ قىلمىدى ؟"},
      {"Devanagari danda", "ते सहन होत नव्हते।", "ते सहन होत नव्हते ।"},
      {"Telugu question mark", "ఎక్కడికండి వెళ్తున్నారు?", "ఎక్కడికండి వెళ్తున్నారు ?"},
      {"Vietnamese: a syllable a token, its words' spaces being spaces",
       "Thanh nói: “Tôi trông ông quen quen?”", "Thanh nói : “ Tôi trông ông quen quen ? ”"},
      {"sentences in a caseless script", "كەتكەنىدى. لېكىن ئۇ", "كەتكەنىدى . | لېكىن ئۇ"},
      {"sentences after a danda", "ते आले। ते गेले।", "ते आले । | ते गेले ।"},
      {"a lower-case sentence start, as in English", "sim. e depois", "sim . | e depois"},
      {"Armenian's ':' ends a sentence after an Armenian word", "Նա եկավ: Ես գնացի: 7:30",
       "Նա եկավ : | Ես գնացի : | 7:30"},
      {"inner hyphens whole", "Suid-Afrika sexta-feira 2009-Staatsrede 1872-1947",
       "Suid-Afrika sexta-feira 2009-Staatsrede 1872-1947"},
      {"Uyghur hyphens whole", "ئارقا-ئارقىدىن", "ئارقا-ئارقىدىن"},
      {"Armenian hyphens cut", "Pegasus-ը կամաց-կամաց 23-ի", "Pegasus - ը կամաց - կամաց 23 - ի"},
      {"a hyphen ending a word before white space stays", "bestuurs- en onderwys-, s- så",
       "bestuurs- en onderwys - , s- så"},
      {"inner apostrophes whole, after a number too", "Ankara'ya 6'dan t'i aujourd'hui",
       "Ankara'ya 6'dan t'i aujourd'hui"},
      {"no French elision", "l'homme qu'il", "l'homme qu'il"},
      {"no Welsh clitics", "i'r sy'n", "i'r sy'n"},
      {"Armenian stress and question marks inside their word", "Ի՞նչ կա՛մ թե՞ Ավա՜ղ",
       "Ի՞նչ կա՛մ թե՞ Ավա՜ղ"},
      {"no English clitics", "don't John's gonna cannot", "don't John's gonna cannot"},
      {"a closing quote after an s", "os pais' casa", "os pais ' casa"},
      {"Afrikaans's article", "Dit is 'n boek, 'em", "Dit is 'n boek , ' em"},
      {"no English units", "5pm 20kg", "5pm 20kg"},
      {"no English abbreviations: the word ends a sentence", "Mora no. Dr. Silva",
       "Mora no . | Dr . | Silva"},
      {"an initial is a capital", "J. Silva e. Depois է. Նա", "J. Silva e . | Depois է . | Նա"},
      {"abbreviations with inner dots", "i.e. U.S. ok", "i.e. U.S. ok"},
      {"numbers, addresses, emoticons and emoji as in English",
       "3,5 1.000 http://a.pt/x-y me@a.pt :) 👍🏽", "3,5 1.000 http://a.pt/x-y me@a.pt :) 👍🏽"},
      {"money and percentages cut", "$5 e 10%", "$ 5 e 10 %"},
  };
  Tokenizer tokenizer(Tokenizer::Convention::kNeutral);
  for (const Case& c : cases) EXPECT_EQ(Cut(tokenizer, c.line), c.cut) << c.name;
}

TEST(Tokenizer, CutsFrenchElisionsAndInvertedPronouns) {
  const Case cases[] = {
      {"elisions", "L'homme qu'il voit jusqu'à l'aube", "L' homme qu' il voit jusqu' à l' aube"},
      {"the typeset apostrophe", "l’école d’été", "l’ école d’ été"},
      {"whole words with an apostrophe", "aujourd'hui prud'homme", "aujourd'hui prud'homme"},
      {"an apostrophe closing a quotation", "'l' et", "' l ' et"},
      {"inverted pronouns", "Est-ce qu'a-t-il dit-elle donne-le",
       "Est -ce qu' a -t-il dit -elle donne -le"},
      {"hyphenated words whole", "peut-être Aix-la-Chapelle Jean-Pierre",
       "peut-être Aix-la-Chapelle Jean-Pierre"},
      {"the neutral rules besides", "don't 5pm l'Ի՞նչ", "don't 5pm l' Ի՞նչ"},
  };
  Tokenizer tokenizer(Tokenizer::Convention::kFrench);
  for (const Case& c : cases) EXPECT_EQ(Cut(tokenizer, c.line), c.cut) << c.name;
}

TEST(Tokenizer, CutsWelshClitics) {
  const Case cases[] = {
      {"clitics cut", "Cafwyd cyfle i'r disgyblion, sy'n dda",
       "Cafwyd cyfle i 'r disgyblion , sy 'n dda"},
      {"every clitic", "a'i o'u i'w a'ch i'm i'th mae'r", "a 'i o 'u i 'w a 'ch i 'm i 'th mae 'r"},
      {"capitals and the typeset apostrophe", "I’R TŶ Mae'N", "I ’R TŶ Mae 'N"},
      {"a clitic before punctuation", "gyda'r, o'r.", "gyda 'r , o 'r ."},
      {"other inner apostrophes whole", "O'dd on'd thro'd i'rhyw i'na",
       "O'dd on'd thro'd i'rhyw i'na"},
      {"a dropped syllable kept", "Dw i 'di bod, mae 'na lot 'r", "Dw i 'di bod , mae 'na lot 'r"},
      {"a quotation before a capital", "'Dringo Stiniog', meddai", "' Dringo Stiniog ' , meddai"},
      {"the neutral rules besides", "Suid-Afrika don't l'homme 5pm",
       "Suid-Afrika don't l'homme 5pm"},
  };
  Tokenizer tokenizer(Tokenizer::Convention::kWelsh);
  for (const Case& c : cases) EXPECT_EQ(Cut(tokenizer, c.line), c.cut) << c.name;
}

// The length of the white space at `at`: a space, a tab or U+3000, the cases' only ones.
size_t SpaceLength(std::string_view line, size_t at) {
  if (at >= line.size()) return 0;
  if (line[at] == ' ' || line[at] == '\t') return 1;
  return line.substr(at, 3) == "\xE3\x80\x80" ? 3 : 0;
}

// Tokens in order inside the line, nothing but white space between them, words that cover
// their token, sentences that cover the tokens, and SpaceAfter as the line has it.
void ExpectCovers(const Tokenizer& tokenizer, std::string_view line, const std::string& name) {
  size_t at = 0;
  size_t word = 0;
  for (const Tokenizer::Token& token : tokenizer.Tokens()) {
    ASSERT_LT(token.begin, token.end) << name;
    ASSERT_LE(token.end, line.size()) << name;
    ASSERT_LE(at, token.begin) << name;
    for (size_t k = at; k < token.begin;) {
      const size_t space = SpaceLength(line, k);
      ASSERT_GT(space, 0u) << name << " at " << k;
      k += space;
    }
    ASSERT_EQ(token.firstWord, word) << name;
    ASSERT_GE(token.wordCount, 1u) << name;
    size_t w = token.begin;
    for (size_t k = token.firstWord; k < token.firstWord + token.wordCount; ++k) {
      EXPECT_EQ(tokenizer.Words()[k].begin, w) << name;
      w = tokenizer.Words()[k].end;
    }
    EXPECT_EQ(w, token.end) << name;
    const bool space = token.end == line.size() || SpaceLength(line, token.end) > 0;
    EXPECT_EQ(token.spaceAfter, space) << name << " after " << token.begin;
    word += token.wordCount;
    at = token.end;
  }
  for (size_t k = at; k < line.size();) {
    const size_t space = SpaceLength(line, k);
    ASSERT_GT(space, 0u) << name << " at " << k;
    k += space;
  }
  EXPECT_EQ(word, tokenizer.Words().size()) << name;
  size_t next = 0;
  for (const Tokenizer::Sentence& sentence : tokenizer.Sentences()) {
    EXPECT_EQ(sentence.firstToken, next) << name;
    EXPECT_GT(sentence.tokenCount, 0u) << name;
    next += sentence.tokenCount;
  }
  EXPECT_EQ(next, tokenizer.Tokens().size()) << name;
}

TEST(Tokenizer, OffsetsMapBackToTheInput) {
  const std::string_view lines[] = {
      "He said so,\" and left. I don't know\tif it's Jones' e-mail: me@x.com :)",
      "  «Ünïcode» 日本語。  テスト　全角 👨‍👩‍👧 ok...  ",
      "bad \xC0\xAF bytes \xED\xA0\x80 and \xF4\x90\x80\x80 and a last \xE2\x80",
      "''``--;;?!...(( ))",
      "Ի՞նչ: l'a-t-il s- 6'dan Pegasus-ը ՞՞ '-' -l' ' ",
      "i'r sy’n 6'r 'di 'r' a' '’ch i'\xE2\x80 ''n",
  };
  for (const auto convention : {Tokenizer::Convention::kUd, Tokenizer::Convention::kBrown,
                                Tokenizer::Convention::kNeutral, Tokenizer::Convention::kFrench,
                                Tokenizer::Convention::kWelsh}) {
    Tokenizer tokenizer(convention);
    for (std::string_view line : lines) {
      tokenizer.Tokenize(line);
      ExpectCovers(tokenizer, line, std::string(line));
    }
  }
}

TEST(Tokenizer, TakesLinesOfAMegabyte) {
  Tokenizer tokenizer(Tokenizer::Convention::kUd);
  std::string words;
  while (words.size() < (1 << 20)) words += "Word, don't. ";
  tokenizer.Tokenize(words);
  const size_t repeats = words.size() / 13;
  EXPECT_EQ(tokenizer.Tokens().size(), 4 * repeats);
  EXPECT_EQ(tokenizer.Words().size(), 5 * repeats);
  EXPECT_EQ(tokenizer.Sentences().size(), repeats);
  ExpectCovers(tokenizer, words, "repeated words");

  // One token of a megabyte, and a megabyte of marks.
  const std::string letters(1 << 20, 'a');
  tokenizer.Tokenize(letters);
  ASSERT_EQ(tokenizer.Tokens().size(), 1u);
  EXPECT_EQ(tokenizer.Tokens()[0].end, letters.size());
  const std::string commas(1 << 20, ',');
  tokenizer.Tokenize(commas);
  EXPECT_EQ(tokenizer.Tokens().size(), 1u);
  const std::string quotes(1 << 20, '"');
  tokenizer.Tokenize(quotes);
  EXPECT_EQ(tokenizer.Tokens().size(), quotes.size());
}

TEST(Tokenizer, ParsesConventionNames) {
  EXPECT_EQ(Tokenizer::Parse("ud"), Tokenizer::Convention::kUd);
  EXPECT_EQ(Tokenizer::Parse("brown"), Tokenizer::Convention::kBrown);
  EXPECT_EQ(Tokenizer::Parse("neutral"), Tokenizer::Convention::kNeutral);
  EXPECT_EQ(Tokenizer::Parse("french"), Tokenizer::Convention::kFrench);
  EXPECT_EQ(Tokenizer::Parse("welsh"), Tokenizer::Convention::kWelsh);
  EXPECT_FALSE(Tokenizer::Parse("UD"));
  EXPECT_FALSE(Tokenizer::Parse(""));
}

// A catalogue language other than English chooses; English, or no language, leaves the
// choice to the labels.
TEST(Tokenizer, ChoosesByTheModelsLanguage) {
  using Convention = Tokenizer::Convention;
  const std::vector<std::string> web = {"NOUN", "PROPN"}, brown = {"NOUN", "PRT"};
  const struct {
    std::string_view language;
    const std::vector<std::string>& labels;
    Convention convention;
  } cases[] = {
      {"", web, Convention::kUd},           {"", brown, Convention::kBrown},
      {"English", web, Convention::kUd},    {"English", brown, Convention::kBrown},
      {"French", web, Convention::kFrench}, {"Turkish", brown, Convention::kNeutral},
      {"Vietnamese", web, Convention::kNeutral}, {"english", web, Convention::kNeutral},
      {"Welsh", brown, Convention::kWelsh},      {"welsh", web, Convention::kNeutral},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tokenizer::ForLanguage(c.language, c.labels), c.convention) << c.language;
  }
}

}  // namespace
