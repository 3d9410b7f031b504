// A Wine prefix made by scripts/wine-run (the tests', the screenshot's) draws
// the window's font, Tahoma, with a font that has the Japanese of the menu:
// wine-run sets the replacement when it makes the prefix. Without it Wine
// falls back to a font without them and the menu shows empty boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// How many characters of TEXT the font has no glyph for.
int MissingGlyphs(const wchar_t* face, int height, const std::wstring& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face);
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring indices(text.size(), L'\0');
  GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                   reinterpret_cast<WORD*>(indices.data()), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  int missing = 0;
  for (wchar_t index : indices) missing += index == 0xFFFF;
  return missing;
}

TEST(WinePrefixTest, TahomaHasTheMenusJapanese) {
  if (!UnderWine()) GTEST_SKIP() << "Windows links fonts for these itself";
  // The menu's captions and the text of a CSV row, at the window's and the
  // left pane's heights.
  const std::wstring text = L"開く保存終了 lat,lon,name 東京駅";
  for (int height : {13, 17}) EXPECT_EQ(MissingGlyphs(L"Tahoma", height, text), 0) << height;
}

TEST(WinePrefixTest, AFontWithoutJapaneseIsToldAsSuch) {
  // The check above can fail: a Latin-only face lacks these glyphs.
  if (!UnderWine()) GTEST_SKIP() << "only Wine's own fonts are known here";
  EXPECT_GT(MissingGlyphs(L"Courier New", 13, L"開く保存終了"), 0);
}

}  // namespace
