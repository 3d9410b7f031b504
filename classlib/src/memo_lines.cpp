#include "memo_lines.h"

#include <algorithm>

#include "memo_model.h"

namespace classlib {

TMemo::MemoLines::MemoLines(TMemo& memo) : memo_(memo) {
  if (detail::MemoText* control = Control()) control->Watch(this, [&memo] { memo.TextChanged(); });
}

TMemo::MemoLines::~MemoLines() {
  if (detail::MemoText* control = Control()) control->Unwatch(this);
}

int TMemo::MemoLines::Count() const {
  const std::string_view text = TextUtf8();
  if (text.empty()) return 0;
  int count = 1;
  for (size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    // A final CR LF ends the last line and starts no new one: "a\r\nb" and "a\r\nb\r\n" both count
    // 2.
    if (at + 2 < text.size()) ++count;
  }
  return count;
}

String TMemo::MemoLines::operator[](int index) const {
  const std::string_view text = TextUtf8();
  size_t begin = 0;
  for (int i = 0; i < index && begin != std::string_view::npos; ++i) {
    begin = text.find("\r\n", begin);
    if (begin != std::string_view::npos) begin += 2;
  }
  // Keeps to the same rule as Count: for "a\r\n" index 1 begins at the end of the text and throws.
  if (index < 0 || text.empty() || begin == std::string_view::npos || begin >= text.size()) {
    throw EInvalidOperation(Format(u"リストのインデックスが範囲を超えています (%s)",
                                   {Utf8ToString(std::to_string(index))}));
  }
  const size_t end = text.find("\r\n", begin);
  return Utf8ToString(text.substr(begin, end == std::string_view::npos ? end : end - begin));
}

void TMemo::MemoLines::AddUtf8(std::string_view line) {
  detail::MemoText* control = Control();
  if (!control) return;
  const std::string& text = control->Text();
  piece_.clear();
  // Closes an unfinished last line first: adding b to "a" appends "\r\nb\r\n".
  if (!text.empty() && !text.ends_with("\r\n")) piece_ = "\r\n";
  piece_ += line;
  piece_ += "\r\n";
  control->Append(piece_);
}

void TMemo::MemoLines::Clear() {
  if (detail::MemoText* control = Control()) control->SetText({});
}

const String& TMemo::MemoLines::Text() const {
  detail::MemoText* control = Control();
  if (!control) return utf16_;
  // Converts again only when the control's revision has moved, so repeated reads cost nothing. The
  // returned reference shows the new text after a later conversion.
  if (utf16_revision_ != control->Revision()) {
    utf16_ = Utf8ToString(control->Text());
    utf16_revision_ = control->Revision();
  }
  return utf16_;
}

std::string_view TMemo::MemoLines::TextUtf8() const {
  const detail::MemoText* control = Control();
  return control ? std::string_view(control->Text()) : std::string_view();
}

// What the pane holds ends before its first NUL, as in an edit control.
void TMemo::MemoLines::SetTextExactly(std::u16string_view text) {
  SetTextUtf8(StringToUtf8(text.substr(0, text.find(u'\0'))));
}

void TMemo::MemoLines::SetTextUtf8(std::string text) {
  if (Control()) memo_.TakeText(memo_.PrepareTextUtf8(std::move(text)));
}

TMemo::~TMemo() {
  delete Lines;
}

bool TMemo::Modified() const {
  const detail::MemoText* control = detail::MemoTextOf(*this);
  // Either the flag or a user edit since the last SetModified makes it true; SetModified(false)
  // takes the current edit count as its new baseline.
  return modified_ || (control && control->UserEdits() != edits_seen_);
}

void TMemo::SetModified(bool value) {
  modified_ = value;
  if (const detail::MemoText* control = detail::MemoTextOf(*this)) {
    edits_seen_ = control->UserEdits();
  }
}

void TMemo::TextChanged() {
  const detail::MemoText* control = detail::MemoTextOf(*this);
  if (!control || control->Revision() == revision_told_) return;
  revision_told_ = control->Revision();
  detail::Dispatch(this, [this] {
    if (OnChange) OnChange(this);
  });
}

// Keeps line breaks as given, unlike TStrings::SetText, which turns each into CR LF.
void TMemo::SetText(std::u16string_view text) {
  static_cast<MemoLines*>(Lines)->SetTextExactly(text);
}

void TMemo::SetTextUtf8(std::string text) {
  static_cast<MemoLines*>(Lines)->SetTextUtf8(std::move(text));
}

TMemo::PreparedText::PreparedText(std::unique_ptr<detail::MemoModel> model)
    : model_(std::move(model)) {}
// Defined here because destroying the unique_ptr needs the complete MemoModel.
TMemo::PreparedText::PreparedText(PreparedText&&) noexcept = default;
TMemo::PreparedText& TMemo::PreparedText::operator=(PreparedText&&) noexcept = default;
TMemo::PreparedText::~PreparedText() = default;

// What the pane holds ends before its first NUL, as in an edit control.
TMemo::PreparedText TMemo::PrepareTextUtf8(std::string text) const {
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  auto model = std::make_unique<detail::MemoModel>();
  detail::TextPreparing(*this);
  model->SetText(std::move(text));
  return PreparedText(std::move(model));
}

// Consumes the prepared text even when there is no control; a moved-from one changes nothing.
void TMemo::TakeText(PreparedText&& text) noexcept {
  if (detail::MemoText* control = detail::MemoTextOf(*this); control && text.model_) {
    control->TakeText(*text.model_);
  }
  text.model_.reset();
}

}  // namespace classlib
