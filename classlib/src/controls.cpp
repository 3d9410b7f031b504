#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "backend.h"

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

namespace {

// The widget keeps paragraphs; every CR LF, lone CR or lone LF is one break.
QString ToDisplay(std::u16string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (c == u'\r') c = u'\n';
    out += QChar(c);
  }
  return out;
}

// Hands the widget its pending text before the user acts on what it shows.
class InputFilter : public QObject {
 public:
  explicit InputFilter(std::function<void()> flush, QObject* parent)
      : QObject(parent), flush_(std::move(flush)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::Drop:
      case QEvent::FocusIn:
        flush_();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> flush_;
};

}  // namespace

class TMemo::MemoLines : public TStrings {
 public:
  explicit MemoLines(QPlainTextEdit* edit) : edit_(edit) {
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [this] {
      if (!applying_) edited_ = true;
    });
    auto* filter = new InputFilter([this] { Flush(); }, edit);
    edit->installEventFilter(filter);
    edit->viewport()->installEventFilter(filter);
  }

  int Count() const override {
    Index();
    return static_cast<int>(starts_.size());
  }

  String operator[](int index) const override {
    Index();
    if (index < 0 || static_cast<size_t>(index) >= starts_.size()) {
      throw EInvalidOperation(Format(u"リストのインデックスが範囲を超えています (%s)",
                                     {Utf8ToString(std::to_string(index))}));
    }
    const size_t i = static_cast<size_t>(index);
    const size_t begin = starts_[i];
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 2 : text_.size();
    if (i + 1 == starts_.size() && text_.ends_with(u"\r\n")) end -= 2;
    return text_.substr(begin, end - begin);
  }

  void Add(std::u16string_view line) override {
    Pull();
    if (!text_.empty() && !text_.ends_with(u"\r\n")) Append(u"\r\n");
    Append(line);
    Append(u"\r\n");
    ScheduleFlush();
  }

  void Clear() override { SetTextExactly(u""); }

  const String& Text() const override {
    Pull();
    return text_;
  }

  // What the pane holds ends before its first NUL, as in an edit control.
  void SetTextExactly(std::u16string_view text) override {
    text_.assign(text.substr(0, text.find(u'\0')));
    indexed_ = false;
    edited_ = false;
    shown_ = 0;
    reset_ = true;
    ScheduleFlush();
  }

  // Gives the widget the text it does not show yet.
  void Flush() {
    if (!edit_ || (!reset_ && shown_ == text_.size())) return;
    applying_ = true;
    QTextDocument* document = edit_->document();
    if (reset_) {
      edit_->setPlainText(ToDisplay(text_));
    } else {
      // No undo step for text the program adds; the stack would double it.
      document->setUndoRedoEnabled(false);
      QTextCursor cursor(document);
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(ToDisplay(std::u16string_view(text_).substr(shown_)));
      document->setUndoRedoEnabled(true);
    }
    applying_ = false;
    shown_ = text_.size();
    reset_ = false;
  }

 private:
  void Append(std::u16string_view piece) {
    const size_t from = text_.size();
    text_ += piece;
    if (!indexed_) return;
    if (from == 0 && !text_.empty()) starts_.push_back(0);
    for (size_t j = from; j + 1 < text_.size(); ++j) {
      if (text_[j] == u'\r' && text_[j + 1] == u'\n' && j + 2 < text_.size()) {
        starts_.push_back(j + 2);
      }
    }
  }

  void Index() const {
    Pull();
    if (indexed_) return;
    starts_.clear();
    if (!text_.empty()) starts_.push_back(0);
    for (size_t j = 0; j + 2 < text_.size(); ++j) {
      if (text_[j] == u'\r' && text_[j + 1] == u'\n') starts_.push_back(j + 2);
    }
    indexed_ = true;
  }

  // After the user has typed, the widget's text is the pane's.
  void Pull() const {
    if (!edited_ || !edit_) return;
    const QString raw = edit_->document()->toRawText();
    text_.clear();
    text_.reserve(static_cast<size_t>(raw.size()));
    for (QChar c : raw) {
      if (c == QChar::ParagraphSeparator) {
        text_ += u"\r\n";
      } else {
        text_ += c.unicode();
      }
    }
    shown_ = text_.size();
    reset_ = false;
    indexed_ = false;
    edited_ = false;
  }

  void ScheduleFlush() {
    if (flush_posted_ || !edit_) return;
    flush_posted_ = true;
    QMetaObject::invokeMethod(
        edit_.data(),
        [this] {
          flush_posted_ = false;
          Flush();
        },
        Qt::QueuedConnection);
  }

  QPointer<QPlainTextEdit> edit_;
  mutable String text_;
  mutable std::vector<size_t> starts_;  // where each line begins, once indexed
  mutable bool indexed_ = false;
  mutable size_t shown_ = 0;   // text_[0, shown_) is what the widget shows
  mutable bool reset_ = true;  // the widget needs the whole text anew
  mutable bool edited_ = false;
  bool applying_ = false;  // the widget's changes are the program's own
  bool flush_posted_ = false;
};

namespace {

QPlainTextEdit* NewEdit() {
  auto* edit = new QPlainTextEdit;
  edit->setTabChangesFocus(true);
  return edit;
}

}  // namespace

TMemo::TMemo(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(NewEdit())),
      Lines(new MemoLines(static_cast<QPlainTextEdit*>(Backend().widget.data()))) {
  SetScrollBars(TScrollStyle::ssNone);
}

TMemo::~TMemo() {
  delete Lines;
}

void TMemo::SetText(std::u16string_view text) {
  static_cast<MemoLines*>(Lines)->SetTextExactly(text);
}

// Tab stops every eight average characters, as in a Windows edit control.
void TMemo::FontChanged() {
  auto* edit = static_cast<QPlainTextEdit*>(Backend().widget.data());
  if (!edit) return;
  edit->setTabStopDistance(8 * QFontMetricsF(edit->font()).averageCharWidth());
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scroll_bars_ = value;
  auto* edit = static_cast<QPlainTextEdit*>(Backend().widget.data());
  if (!edit) return;
  const bool horizontal = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
  const bool vertical = value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth;
  // A horizontal scroll bar means long lines run on instead of wrapping.
  edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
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
