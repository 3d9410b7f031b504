#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "backend.h"
#include "memo_view.h"

namespace classlib {

QFont ToQFont(const TFont& font) {
  // Where the designed face is missing, the system's sans-serif stands in at
  // the same pixel height.
  const QString name = ToQString(font.Name);
  QFont q(QFontDatabase::hasFamily(name)
              ? name
              : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  q.setStyleHint(QFont::SansSerif);
  q.setPixelSize(std::max(1, std::abs(font.Height)));
  q.setBold(font.Bold);
  q.setItalic(font.Italic);
  return q;
}

QColor ToQColor(TColor color) {
  switch (color) {
    case clBtnFace:
      return QApplication::palette().color(QPalette::Button);
    case clWindowText:
      return QApplication::palette().color(QPalette::WindowText);
    case clWindow:
      return QApplication::palette().color(QPalette::Base);
    default:
      return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
  }
}

// ---- TControl -------------------------------------------------------------

TControl::TControl(TComponent* Owner, std::unique_ptr<detail::ControlBackend> backend)
    : TComponent(Owner), backend_(std::move(backend)) {}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (backend_->widget) {
    backend_->widget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
  }
}

void TControl::SetParent(TForm* parent) {
  parent_ = parent;
  QWidget* w = backend_->widget;
  if (!w) return;
  w->setParent(parent ? parent->Backend().client : nullptr);
  w->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
  if (parent) {
    if (parent_font_) SetParentFont(true);
    w->show();
  }
}

void TControl::SetFont(const TFont& font) {
  parent_font_ = false;
  font_ = font;
  if (QWidget* w = backend_->widget) {
    w->setFont(ToQFont(font));
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    w->setPalette(palette);
  }
  FontChanged();
}

void TControl::SetParentFont(bool value) {
  if (value && parent_) SetFont(parent_->Font());
  parent_font_ = value;
}

void TControl::SetTabOrder(int value) {
  tab_order_ = value;
  if (parent_) parent_->UpdateTabOrder();
}

// ---- TMemo ----------------------------------------------------------------

// The lines are the pieces of the view's text between CR LF pairs.
class TMemo::MemoLines : public TStrings {
 public:
  explicit MemoLines(detail::MemoView* view) : view_(view) {}

  int Count() const override {
    const std::string_view text = TextUtf8();
    if (text.empty()) return 0;
    int count = 1;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
      if (at + 2 < text.size()) ++count;
    }
    return count;
  }

  String operator[](int index) const override {
    const std::string_view text = TextUtf8();
    size_t begin = 0;
    for (int i = 0; i < index && begin != std::string_view::npos; ++i) {
      begin = text.find("\r\n", begin);
      if (begin != std::string_view::npos) begin += 2;
    }
    if (index < 0 || text.empty() || begin == std::string_view::npos || begin >= text.size()) {
      throw EInvalidOperation(Format(u"リストのインデックスが範囲を超えています (%s)",
                                     {Utf8ToString(std::to_string(index))}));
    }
    const size_t end = text.find("\r\n", begin);
    return Utf8ToString(text.substr(begin, end == std::string_view::npos ? end : end - begin));
  }

  void Add(std::u16string_view line) override { AddUtf8(StringToUtf8(line)); }

  void AddUtf8(std::string_view line) override {
    if (!view_) return;
    const std::string& text = view_->Text();
    piece_.clear();
    if (!text.empty() && !text.ends_with("\r\n")) piece_ = "\r\n";
    piece_ += line;
    piece_ += "\r\n";
    view_->Append(piece_);
  }

  void Clear() override {
    if (view_) view_->SetText({});
  }

  const String& Text() const override {
    if (!view_) return utf16_;
    if (utf16_revision_ != view_->Revision()) {
      utf16_ = Utf8ToString(view_->Text());
      utf16_revision_ = view_->Revision();
    }
    return utf16_;
  }

  std::string_view TextUtf8() const override {
    return view_ ? std::string_view(view_->Text()) : std::string_view();
  }

  // What the pane holds ends before its first NUL, as in an edit control.
  void SetTextExactly(std::u16string_view text) override {
    SetTextUtf8(StringToUtf8(text.substr(0, text.find(u'\0'))));
  }

  void SetTextUtf8(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    if (view_) view_->SetText(std::move(text));
  }

 private:
  QPointer<detail::MemoView> view_;
  std::string piece_;
  mutable String utf16_;  // Text(), made when asked for
  mutable std::uint64_t utf16_revision_ = ~std::uint64_t{0};
};

TMemo::TMemo(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(new detail::MemoView)),
      Lines(new MemoLines(static_cast<detail::MemoView*>(Backend().widget.data()))) {
  SetScrollBars(TScrollStyle::ssNone);
}

TMemo::~TMemo() {
  delete Lines;
}

void TMemo::SetText(std::u16string_view text) {
  static_cast<MemoLines*>(Lines)->SetTextExactly(text);
}

void TMemo::SetTextUtf8(std::string text) {
  static_cast<MemoLines*>(Lines)->SetTextUtf8(std::move(text));
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scroll_bars_ = value;
  auto* view = static_cast<detail::MemoView*>(Backend().widget.data());
  if (!view) return;
  const bool horizontal = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
  const bool vertical = value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth;
  // Long lines run on to the right in any case; without a horizontal scroll
  // bar the caret still takes the view along.
  view->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// ---- TLabel ---------------------------------------------------------------

namespace {

QLabel* NewLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(0, 0, 0, 0);
  return label;
}

}  // namespace

TLabel::TLabel(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(NewLabel())) {}

void TLabel::SetCaption(std::u16string_view caption) {
  caption_ = caption;
  if (auto* label = static_cast<QLabel*>(Backend().widget.data()))
    label->setText(ToQString(caption));
  AdjustSize();
}

void TLabel::FontChanged() {
  AdjustSize();
}

void TLabel::AdjustSize() {
  QWidget* w = Backend().widget;
  if (!w) return;
  const QSize size = w->sizeHint();
  SetBounds(left_, top_, size.width(), size.height());
}

}  // namespace classlib
