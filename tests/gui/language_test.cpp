// The window in the user's language: English where the desktop's UI language
// is another than Japanese, the original's Japanese where it is Japanese or
// unset. The run says which to expect (VESTORN_TEST_LANGUAGE, "en" or "ja",
// tests/gui/CMakeLists.txt), as its environment chooses the language.
#include <cstdlib>
#include <string_view>

#include "commands.h"
#include "translation.h"

namespace commands_test {
namespace {

bool EnglishExpected() {
  const char* language = std::getenv("VESTORN_TEST_LANGUAGE");
  return language != nullptr && std::string_view(language) == "en";
}

TEST(Language, EnglishWhereTheUiLanguagesAskForAnotherThanJapanese) {
  const struct {
    std::vector<std::string> languages;
    bool english;
  } cases[] = {
      {{}, false},
      {{"C"}, false},
      {{"POSIX"}, false},
      {{"C.UTF-8"}, false},
      {{"ja-JP", "ja-Jpan-JP", "ja"}, false},
      {{"ja_JP.UTF-8"}, false},
      {{"JA"}, false},
      {{"en-US", "en-Latn-US", "en"}, true},
      {{"en_GB.UTF-8"}, true},
      {{"de-DE", "de"}, true},           // no German: English
      {{"fr", "ja-JP"}, false},          // no French: the next one wanted
      {{"fr", "en-US", "ja-JP"}, true},  // English before Japanese
      {{"C", "en"}, true},
      {{"jav"}, true},  // Javanese is not Japanese
      {{"eng"}, true},  // nor English, but another
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& l : c.languages) shown += l + " ";
    EXPECT_EQ(detail::WantsEnglish(c.languages), c.english) << shown;
  }
}

// The Windows build's catalog, as scripts/ts-pairs.py writes it.
TEST(Language, PairsAreReadBackAndLookedUp) {
  using namespace std::string_view_literals;
  const auto pairs = detail::ReadPairs("\xe9\xab\x98\xe5\xba\xa6\0Altitude\0A\0a\0"sv);
  String found;
  EXPECT_TRUE(detail::LookUpPair(pairs, u"高度", found));
  EXPECT_EQ(found, u"Altitude");
  EXPECT_TRUE(detail::LookUpPair(pairs, u"A", found));
  EXPECT_EQ(found, u"a");
  EXPECT_FALSE(detail::LookUpPair(pairs, u"時刻", found));
  EXPECT_FALSE(detail::LookUpPair(pairs, u"", found));
  // A file not of that form is no catalog at all.
  for (const std::string_view spoilt : {"A\0a\0B"sv, "A\0a\0B\0"sv, "\xff\0a\0"sv}) {
    EXPECT_TRUE(detail::ReadPairs(spoilt).empty()) << spoilt;
  }
}

// A translation may take the arguments in another order; an argument that
// is not there is left as written.
TEST(Language, FormatPlacesTheArgumentsWhereTheTranslationAsks) {
  detail::UseCatalog([](std::u16string_view text, String& translated) {
    if (text == u"ファイル %s の %s") translated = u"%2$s in %1$s";
    if (text == u"%s と %s") translated = u"%3$s %1$s %s";
    return text == u"ファイル %s の %s" || text == u"%s と %s";
  });
  EXPECT_EQ(Format(u"ファイル %s の %s", {u"a.kmz", u"doc.kml"}), u"doc.kml in a.kmz");
  EXPECT_EQ(Format(u"%s と %s", {u"x", u"y"}), u"%3$s x x");
  EXPECT_EQ(Format(u"%s の %s", {u"x", u"y"}), u"x の y");  // not in the catalog
  EXPECT_EQ(Translate(u"高度"), u"高度");
  detail::UseCatalog(nullptr);
  EXPECT_EQ(Format(u"ファイル %s の %s", {u"a.kmz", u"doc.kml"}), u"ファイル a.kmz の doc.kml");
  Application->Initialize();  // the language of the run again
}

using LanguageTest = CommandsTest;

// The menus, a box and an error in the run's language.
TEST_F(LanguageTest, TheWindowSpeaksTheUiLanguage) {
  const bool english = EnglishExpected();
  const std::pair<TMenuItem*, std::u16string_view> items[] = {
      {Form1->Open2, english ? u"Open" : u"開く"},
      {Form1->Exit1, english ? u"Exit" : u"終了"},
      {Form1->Details1, english ? u"Descriptions and snippets" : u"説明と概要"},
      {Form1->Alt1, english ? u"Altitude" : u"高度"},
      {Form1->Polygons1, english ? u"Polygons" : u"ポリゴン"},
      {Form1->PolygonCentroid1, english ? u"Centroid" : u"重心"},
      {Form1->DecimalComma1, english ? u"Decimal comma" : u"小数点にカンマ"},
      {Form1->Utf8Save1, english ? u"Save as UTF-8" : u"UTF-8 で保存"},
      {Form1->Columns1, u"Columns"},
  };
  for (const auto& [item, caption] : items) {
    EXPECT_EQ(item->Caption(), caption) << StringToUtf8(item->Name());
  }
  // In English, each item has the first letter no item before it took.
  if (english) {
    const std::vector<String> menu = {u"&File",
                                      u"  &Open",
                                      u"  &Save",
                                      u"  -",
                                      u"  &Exit",
                                      u"&Columns",
                                      u"  &Descriptions and snippets",
                                      u"  &Habits of other tools",
                                      u"  &Keep letter case",
                                      u"  &Identifiers",
                                      u"  &Altitude",
                                      u"  &Times",
                                      u"  &Folders",
                                      u"  &Modes (altitude, visibility)",
                                      u"  &Where viewed from",
                                      u"  &Ground overlays",
                                      u"  &Extended data",
                                      u"  De&scription tables",
                                      u"  T&rack data",
                                      u"  St&yle",
                                      u"  &Choose keys…",
                                      u"  -",
                                      u"  A&ll points",
                                      u"  &Polygons",
                                      u"    &First vertex",
                                      u"    &All vertices",
                                      u"    &Centroid",
                                      u"  Separat&or",
                                      u"    &Comma",
                                      u"    &Semicolon",
                                      u"    &Tab",
                                      u"    -",
                                      u"    &Decimal comma",
                                      u"  &No formulas",
                                      u"  Geometry as WKT for &QGIS",
                                      u"  -",
                                      u"  Sa&ve as UTF-8",
                                      u"&View",
                                      u"  &Text",
                                      u"  T&able"};
    EXPECT_EQ(t::MenuBarEntries(*Form1), menu);
  }

  const fs::path empty = dir_ / "empty.kml";
  WriteBytes(empty, "<kml></kml>\n");
  Open(empty);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            english ? u"There is no Placemark in " + U(empty.string()) + u"."
                    : u"ファイル " + U(empty.string()) + u" に Placemark がありません。");
  boxes_.clear();

  // A text made of pieces: the template's own order, its commas and stop.
  const fs::path open = dir_ / "open.kml";
  WriteBytes(open, "<kml><Placemark><name>a</name>\n<Placemark><name>b</name>\n");
  Open(open);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            english ? U(open.string()) + u": a Placemark is not closed, starting at byte 6, 32."
                    : u"ファイル " + U(open.string()) +
                          u" の 6、32 バイト目で始まる Placemark が閉じていません。");
  boxes_.clear();

  // After a Save, the cells that may run as formulas and the menu item
  // that writes them safe, by its caption in the window's language.
  const fs::path cells = dir_ / "cells.kml";
  WriteBytes(cells, "<kml><Placemark><name>=1+2</name></Placemark></kml>\n");
  Open(cells);
  Save(dir_ / "cells.csv");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            english
                ? u"Cells that begin with =, +, -, @, a tab or a CR, which a spreadsheet may run "
                  u"as formulas: 1. To write them after a ', choose \"No formulas\"."
                : FormulaCellsText(1));
  boxes_.clear();

  const fs::path missing = dir_ / "missing.kml";
  Open(missing);
  ASSERT_EQ(boxes_.size(), 1u);
  const String start = english ? u"Cannot open file " + U(missing.string()) + u". "
                               : u"ファイル " + U(missing.string()) + u" は開けません。 ";
  EXPECT_EQ(boxes_[0].text.substr(0, start.size()), start) << StringToUtf8(boxes_[0].text);
}

}  // namespace
}  // namespace commands_test
