// Rows as painted, read back from the pane's picture: rows holding Japanese
// (drawn with a fallback font whose ascent is larger than the pane's font)
// sit on the same baseline as Latin rows and stay inside their own row.
#include <gtest/gtest.h>

#include <algorithm>

#include "Unit1.h"
#include "classlib/testing.h"

using namespace classlib;
namespace t = classlib::testing;

namespace {

struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;  // inclusive; -1 for none
};

Ink InkIn(const t::PaintedRows& picture, const t::Rect& box, int from_x = 0) {
  Ink ink;
  for (int y = std::max(0, box.top); y < std::min(picture.height, box.top + box.height); ++y) {
    for (int x = from_x; x < picture.width; ++x) {
      if (!picture.Ink(x, y)) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

TEST(MemoPictureTest, JapaneseRowsSitOnTheirLines) {
  Application->Initialize();
  Application->CreateForm(Form1);
  Form1->Show();
  // Text rows between empty rows: ink in an empty row is another row's.
  const std::string text = "1111\r\n\r\n日本1111\r\n\r\nTOKYO,東京\r\n\r\n1111\r\n";
  for (TMemo* memo : {Form1->Memo1, Form1->Memo2}) {
    SCOPED_TRACE(StringToUtf8(memo->Name()));
    memo->SetTextUtf8(text);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    const t::PaintedRows picture = t::PaintRows(*memo);
    ASSERT_GE(picture.rows.size(), 7u);
    for (std::size_t row = 1; row < 7; row += 2) {
      const Ink ink = InkIn(picture, picture.rows[row]);
      EXPECT_EQ(ink.top, -1) << "ink in empty row " << row << " at y " << ink.top;
    }
    // The digits end on one baseline, with or without Japanese before them:
    // the ink of the last digits, from the row's top.
    const auto digits_bottom = [&](std::size_t row) {
      const Ink whole = InkIn(picture, picture.rows[row]);
      const Ink last = InkIn(picture, picture.rows[row], std::max(0, whole.right - 3));
      return last.bottom - picture.rows[row].top;
    };
    EXPECT_EQ(digits_bottom(2), digits_bottom(0)) << "Japanese row";
    EXPECT_EQ(digits_bottom(6), digits_bottom(0)) << "Latin row after Japanese rows";
    for (std::size_t row = 0; row < 7; row += 2) {
      const Ink ink = InkIn(picture, picture.rows[row]);
      EXPECT_GE(ink.top, 0) << "row " << row << " shows nothing";
    }
  }
  delete Form1;
  Form1 = nullptr;
}

}  // namespace
