// Visual controls: the placement they share, text panes and labels.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/classes.h"

namespace classlib {

class TForm;
class TLabel;
namespace detail {
class MemoModel;
}

// An RGB colour as 0x00BBGGRR, or one of the system's colours.
using TColor = std::uint32_t;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clBtnFace = 0xFF00000F;

struct TFont {
  String Name = u"Tahoma";
  int Height = -13;  // negative: the character height in pixels, as designed
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;

  bool operator==(const TFont&) const = default;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

namespace detail {
struct ControlBackend;  // the toolkit's side of a control
}

// A control placed on a form. Bounds are kept as given, negative sizes too;
// the toolkit shows a negative size as zero.
class TControl : public TComponent {
 public:
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  // Equal bounds change nothing and cause no repaint.
  virtual void SetBounds(int left, int top, int width, int height);

  TForm* Parent() const { return parent_; }
  void SetParent(TForm* parent);

  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  // A control with ParentFont follows its form's font.
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool value);

  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int value);

  // A hidden control keeps its bounds and its place in the Tab order but is
  // not shown, and the Tab key passes it by. Controls are made visible.
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  // Whether the control has the keyboard's focus, and giving it the focus.
  bool Focused() const;
  void SetFocus();

  // What screen readers are told the control is called: the caption of the
  // label whose FocusControl it is, without the spaces around it; empty
  // when no label names it.
  String AccessibleName() const;

  detail::ControlBackend& Backend() const { return *backend_; }

 protected:
  TControl(TComponent* Owner, std::unique_ptr<detail::ControlBackend> backend);
  virtual void FontChanged() {}
  virtual void VisibleChanged() {}

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

 private:
  friend class TForm;
  friend class TLabel;
  std::unique_ptr<detail::ControlBackend> backend_;
  TLabel* label_ = nullptr;  // the label naming it
  TForm* parent_ = nullptr;
  TFont font_;
  bool parent_font_ = true;
  bool visible_ = true;
  int tab_order_ = -1;
};

// A multi-line, editable plain-text pane. The text is kept as UTF-8, once,
// and only the rows on screen are laid out, so that a pane holding a large
// file opens, scrolls and resizes at the cost of one screen; adding a
// million lines costs a million appends and one redraw. Tab stops are eight
// average characters apart.
class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* Owner);
  ~TMemo() override;

  TStrings* const Lines;

  void Clear() { Lines->Clear(); }
  const String& Text() const { return Lines->Text(); }
  std::string_view TextUtf8() const { return Lines->TextUtf8(); }
  // Replace the text exactly, up to its first NUL. The UTF-8 form takes the
  // text over without a copy; it must be well-formed UTF-8.
  void SetText(std::u16string_view text);
  void SetTextUtf8(std::string text);

  // A text made ready for the pane off to the side, its rows found: taking
  // it over cannot fail, so that two panes change together or not at all.
  class PreparedText {
   public:
    PreparedText(PreparedText&&) noexcept;
    PreparedText& operator=(PreparedText&&) noexcept;
    ~PreparedText();

   private:
    friend class TMemo;
    explicit PreparedText(std::unique_ptr<detail::MemoModel> model);
    std::unique_ptr<detail::MemoModel> model_;
  };
  // SetTextUtf8 in two steps: the preparation throws as SetTextUtf8 does and
  // changes nothing; the taking cannot fail. The preparation touches nothing
  // of the pane, so that it may run on another thread while the pane lives.
  PreparedText PrepareTextUtf8(std::string text) const;
  void TakeText(PreparedText&& text) noexcept;

  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle value);

  // Whether the user has edited the text since SetModified(false) (or since
  // the pane was made); the program's own changes do not count.
  bool Modified() const;
  void SetModified(bool value);

  // Runs after the text has changed, by the user's edits or the program's
  // (lines added in a row may be told once); moving the caret is no change.
  TNotifyEvent OnChange;

 private:
  class MemoLines;
  TScrollStyle scroll_bars_ = TScrollStyle::ssNone;
  void TextChanged();
  std::uint64_t edits_seen_ = 0;     // the user's edits counted at SetModified
  bool modified_ = false;            // set by SetModified(true)
  std::uint64_t revision_told_ = 0;  // the text's revision OnChange last ran for
};

// One line of text whose size follows its caption.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* Owner);
  ~TLabel() override;

  const String& Caption() const { return caption_; }
  void SetCaption(std::u16string_view caption);

  // The control this label names, for screen readers: its accessible name
  // follows the caption. A control is named by one label at a time; either
  // going away ends the link.
  TControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TControl* control);

 protected:
  void FontChanged() override;

 private:
  friend class TControl;
  void AdjustSize();
  String caption_;
  TControl* focus_control_ = nullptr;
};

// A push button sized to its caption, which shows in the user's language
// (Translate). A click leaves the keyboard focus where it was, as a
// toolbar's button does, so that the keys stay with the pane the user was
// typing in.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* Owner);

  const String& Caption() const { return caption_; }
  void SetCaption(std::u16string_view caption);

  TNotifyEvent OnClick;
  // Runs OnClick, as a user's click does; an exception goes to the caller.
  void Click();

 protected:
  void FontChanged() override;

 private:
  void AdjustSize();
  String caption_;
};

}  // namespace classlib
