#include <QApplication>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "memo_lines.h"
#include "memo_view.h"
#include "qt_backend.h"

namespace classlib {

QFont ToQFont(const TFont& font) {
  // Where the designed face is missing, the system's sans-serif stands in at
  // the same pixel height.
  const QString name = ToQString(font.Name);
  QFont q(QFontDatabase::hasFamily(name)
              ? name
              : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  q.setStyleHint(QFont::SansSerif);
  // Height may be negative and only its magnitude counts: -12 gives 12 pixels. Zero becomes 1,
  // since Qt rejects a pixel size that is not positive.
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
      // Red sits in the lowest byte, the reverse of Qt's 0xRRGGBB: 0xFF8000 gives red 0, green
      // 128, blue 255.
      return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
  }
}

// ---- TControl -------------------------------------------------------------

TControl::TControl(TComponent* Owner, std::unique_ptr<detail::ControlBackend> backend)
    : TComponent(Owner), backend_(std::move(backend)) {}

TControl::~TControl() {
  if (label_) label_->focus_control_ = nullptr;
}

void detail::ShowBounds(const TControl& control) {
  if (QWidget* w = control.Backend().widget) {
    // A negative size shows as 0, while the control keeps the value it was given.
    w->setGeometry(control.Left(), control.Top(), std::max(control.Width(), 0),
                   std::max(control.Height(), 0));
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
    w->setVisible(visible_);
  }
}

// A widget without a parent would show as a window of its own.
void detail::ShowVisible(const TControl& control) {
  QWidget* w = control.Backend().widget;
  if (w && control.Parent()) w->setVisible(control.Visible());
}

bool detail::HasFocus(const TControl& control) {
  const QWidget* w = control.Backend().widget;
  return w && w->hasFocus();
}

void detail::GiveFocus(const TControl& control) {
  if (QWidget* w = control.Backend().widget) w->setFocus(Qt::OtherFocusReason);
}

void TControl::SetFont(const TFont& font) {
  // A font of its own detaches the control from its form: TForm::SetFont passes its font only to
  // controls whose ParentFont() holds.
  parent_font_ = false;
  font_ = font;
  if (QWidget* w = backend_->widget) {
    w->setFont(ToQFont(font));
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    w->setPalette(palette);
  }
  // Comes last because TLabel's override reads the size hint, which depends on the font just set.
  FontChanged();
}

void detail::ShowAccessibleName(const TControl& control) {
  // Qt tells screen readers of the change itself.
  if (QWidget* w = control.Backend().widget)
    w->setAccessibleName(ToQString(control.AccessibleName()));
}

// ---- TMemo ----------------------------------------------------------------

TMemo::TMemo(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(new detail::MemoView)),
      Lines(new MemoLines(*this)) {
  SetScrollBars(TScrollStyle::ssNone);
}

detail::MemoText* detail::MemoTextOf(const TMemo& memo) {
  return static_cast<MemoView*>(memo.Backend().widget.data());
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
  // Keeps Qt from reading markup in a caption: "<b>" appears as typed.
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(0, 0, 0, 0);
  return label;
}

}  // namespace

TLabel::TLabel(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(NewLabel())) {}

void TLabel::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  if (auto* label = static_cast<QLabel*>(Backend().widget.data()))
    label->setText(ToQString(caption_));
  AdjustSize();
  if (focus_control_) detail::ShowAccessibleName(*focus_control_);
}

void TLabel::FontChanged() {
  AdjustSize();
}

void TLabel::AdjustSize() {
  QWidget* w = Backend().widget;
  if (!w) return;
  const QSize size = w->sizeHint();
  // Only the size follows the text; the top left corner stays put.
  SetBounds(left_, top_, size.width(), size.height());
}

// ---- TButton --------------------------------------------------------------

namespace {

QPushButton* NewButton() {
  auto* button = new QPushButton;
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TButton::TButton(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(NewButton())) {
  QObject::connect(static_cast<QPushButton*>(Backend().widget.data()), &QPushButton::clicked,
                   [this] { detail::Dispatch(this, [this] { Click(); }); });
}

void TButton::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  if (auto* button = static_cast<QPushButton*>(Backend().widget.data())) {
    button->setText(ToQString(caption));
  }
  AdjustSize();
}

void TButton::FontChanged() {
  AdjustSize();
}

void TButton::AdjustSize() {
  QWidget* w = Backend().widget;
  if (!w) return;
  const QSize size = w->sizeHint();
  SetBounds(left_, top_, size.width(), size.height());
}

}  // namespace classlib
