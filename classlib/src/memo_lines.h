// A TMemo's Lines: the pieces of its control's text between CR LF pairs.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit.h"

namespace classlib {

class TMemo::MemoLines : public TStrings {
 public:
  // The pane's changes reach its OnChange.
  explicit MemoLines(TMemo& memo);
  ~MemoLines() override;

  int Count() const override;
  String operator[](int index) const override;
  void Add(std::u16string_view line) override { AddUtf8(StringToUtf8(line)); }
  void AddUtf8(std::string_view line) override;
  void Clear() override;
  const String& Text() const override;
  std::string_view TextUtf8() const override;
  void SetTextExactly(std::u16string_view text) override;
  void SetTextUtf8(std::string text);

 private:
  detail::MemoText* Control() const { return detail::MemoTextOf(memo_); }

  TMemo& memo_;
  std::string piece_;
  mutable String utf16_;  // Text(), made when asked for
  mutable std::uint64_t utf16_revision_ = ~std::uint64_t{0};
};

}  // namespace classlib
