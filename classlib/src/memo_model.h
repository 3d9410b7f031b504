// What a TMemo's view holds and does, whatever draws it: the text as one
// UTF-8 buffer with the offsets where its rows begin, the caret and the
// selection, editing with undo and redo, and an input method's composing
// text. Each backend keeps only painting, scrolling, the toolkit's keys and
// mouse, the clipboard and the input method's own messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/system.h"

namespace classlib::detail {

// UTF-16 code units of well-formed UTF-8 bytes, and the byte offset in
// `bytes` of a UTF-16 column.
int Utf16Length(std::string_view bytes);
std::size_t ByteAtColumn(std::string_view bytes, int column);

// Text arriving from outside (a paste, an input method's commit): every
// line break CR LF, nothing from a NUL on.
std::string PaneText(std::string_view utf8);

class MemoModel {
 public:
  // A line longer than this many bytes is shown in rows of at most this
  // length, so that laying out one row stays cheap.
  static constexpr std::size_t kMaxRowBytes = 4096;
  // The most a view holds, in bytes; row starts are kept in 32 bits.
  static constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;
  // Undo and redo keep at most the larger of this and the text's size,
  // dropping the oldest steps first (the newest is always kept).
  static constexpr std::size_t kMinHistoryBytes = std::size_t{64} << 20;

  // ---- The text ----
  const std::string& Text() const { return text_; }
  // Program changes: they leave no undo step. Beyond kMaxBytes they throw
  // EInvalidOperation and change nothing.
  void SetText(std::string text);
  void Append(std::string_view piece);
  // The text and rows of `prepared` (set with SetText, off to the side)
  // taken over as SetText sets them; `prepared` is left to be dropped.
  // Cannot fail, so that a text whose rows were found beforehand replaces
  // this one without a failure halfway.
  void TakeText(MemoModel& prepared) noexcept;
  // Counts every change of the text, the program's and the user's.
  std::uint64_t Revision() const { return revision_; }
  // Counts the user's edits, undo and redo among them.
  std::uint64_t UserEdits() const { return user_edits_; }

  // Told of each change of the text just before it is made: the bytes from
  // `at` that `inserted` replaces (all of them, when the text is set). It
  // must not throw: a taken text cannot fail.
  class Watcher {
   public:
    virtual void Replacing(std::size_t at, std::string_view removed,
                           std::string_view inserted) noexcept = 0;

   protected:
    ~Watcher() = default;
  };
  void Watch(Watcher* watcher) { watcher_ = watcher; }

  // ---- UTF-16 positions, as accessibility tools count the text ----
  // The text's length in UTF-16 code units, and a byte offset's position in
  // them and back; a position inside a character (between a surrogate
  // pair's units) is its start, one beyond the end the end. Answered from
  // checkpoints found the first time they are needed and moved by each
  // edit, about kPositionStep bytes apart, so that a query scans at most
  // a step or two whatever the text's size.
  static constexpr std::size_t kPositionStep = std::size_t{64} << 10;
  std::size_t Utf16Size() const { return PositionOf(text_.size()); }
  std::size_t PositionOf(std::size_t offset) const;
  std::size_t OffsetAt(std::size_t position) const;

  // What accessibility tools are given as the pane's value, which they read
  // whole: the text when it holds at most kValueBytes, else as many of its
  // first rows as fit; the rest they read in ranges.
  static constexpr std::size_t kValueBytes = std::size_t{1} << 20;
  std::string_view ValueText() const;

  // ---- Rows: one per line, lines longer than kMaxRowBytes in several ----
  std::size_t RowCount() const { return starts_.size(); }
  std::size_t RowStart(std::size_t row) const { return starts_[row]; }
  // Where the row's characters end, before its line break if it has one.
  std::size_t RowEnd(std::size_t row) const;
  std::string_view RowBytes(std::size_t row) const {
    return std::string_view(text_).substr(starts_[row], RowEnd(row) - starts_[row]);
  }
  // The UTF-16 column in its row of `offset`, taken into the row's bounds:
  // where the views place it.
  int RowColumn(std::size_t row, std::size_t offset) const {
    const std::size_t start = starts_[row];
    offset = std::clamp(offset, start, RowEnd(row));
    return Utf16Length(std::string_view(text_).substr(start, offset - start));
  }
  // The row an offset is in; where a long line is split, the offset between
  // two rows belongs to the later one.
  std::size_t RowOf(std::size_t offset) const;
  // The longest row so far, in bytes: a first measure of the text's width.
  std::size_t LongestRow() const { return longest_row_; }
  // The character boundaries around an offset; a CR LF is one character.
  std::size_t Previous(std::size_t offset) const;
  std::size_t Next(std::size_t offset) const;

  // ---- Caret and selection, as byte offsets ----
  std::size_t Caret() const { return caret_; }
  std::size_t Anchor() const { return anchor_; }
  std::size_t SelectionStart() const { return std::min(caret_, anchor_); }
  std::size_t SelectionEnd() const { return std::max(caret_, anchor_); }
  std::string_view Selection() const {
    return std::string_view(text_).substr(SelectionStart(), SelectionEnd() - SelectionStart());
  }
  // The row the caret is shown in: at the end of a split row (after End),
  // the caret stays on that row although its offset starts the next.
  std::size_t CaretRow() const;
  // `at_row_end`: the offset ends a split row and the caret stays there.
  void MoveCaret(std::size_t offset, bool extend, bool at_row_end = false);
  void SelectAll();

  // ---- A user's edits, each one undo step ----
  // Replaces the selection; returns false when the pane would overflow.
  bool EditSelection(std::string_view inserted);
  void Backspace();
  void Delete();
  void Undo();
  void Redo();
  bool CanUndo() const { return !undo_.empty(); }
  // Bytes kept for undo and redo.
  std::size_t HistoryBytes() const { return history_bytes_; }

  // ---- An input method ----
  // The text being composed at the caret, not yet part of the text, and the
  // input method's cursor in it (UTF-16 units).
  void Compose(String preedit, int cursor);
  const String& Preedit() const { return preedit_; }
  int PreeditCursor() const { return preedit_cursor_; }
  // What the input method commits replaces the selection; its line breaks
  // become CR LF.
  void Commit(std::string_view utf8);

  // ---- Keys ----
  enum class Key {
    kLeft,
    kRight,
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kHome,
    kEnd,
    kEnter,
    kBackspace,
    kDelete,
    kA,
    kC,
    kV,
    kX,
    kY,
    kZ,
    kInsert,
    kOther
  };
  // What a key leaves to the view: the clipboard is the toolkit's.
  enum class KeyResult { kIgnored, kDone, kCopy, kCut, kPaste };
  // How the view places text: the x of an offset in a row (from the text's
  // left edge) and the offset in a row nearest to an x, and how many rows a
  // page is.
  class Measure {
   public:
    virtual double OffsetX(std::size_t row, std::size_t offset) = 0;
    virtual std::size_t OffsetAtX(std::size_t row, double x) = 0;
    virtual std::size_t PageRows() = 0;

   protected:
    ~Measure() = default;
  };
  // Moves and edits as a key does, Ctrl+Y and Ctrl+Shift+Z both redoing.
  KeyResult PressKey(Key key, bool shift, bool ctrl, Measure& measure);
  // Where a click (or a drag) at row and x puts the caret.
  void Click(std::size_t row, double x, bool extend, Measure& measure);

 private:
  struct Edit {
    std::size_t at;
    std::string removed, inserted;
    std::size_t caret_before, anchor_before;
    std::size_t Bytes() const { return removed.size() + inserted.size(); }
  };

  // Appends to `out` where the rows after `from` (a row start) begin, up to
  // `end`, which ends a row unless the text ends first (kNone: scans to the
  // text's end).
  void ScanRows(std::size_t from, std::size_t end, std::vector<std::uint32_t>& out);
  // Replaces text_[at, at + removed) by `inserted`, keeping the rows.
  void Replace(std::size_t at, std::size_t removed, std::string_view inserted);
  void DeleteRange(std::size_t from, std::size_t to);
  void Record(Edit edit);
  void TrimHistory();
  void ClearHistory() noexcept;
  // A caret between the CR and the LF of a pair goes before the CR, where
  // it is shown.
  std::size_t Snap(std::size_t offset) const;
  bool EndsSplitRow(std::size_t offset) const;
  void MoveVertically(long rows, bool extend, Measure& measure);
  // A byte offset with its UTF-16 position: the checkpoints of positions.
  struct Checkpoint {
    std::size_t offset, position;
  };
  // Adds the checkpoint a step after the last; false at the text's end.
  bool AddCheckpoint() const;
  // Before text_[at, at + removed) is replaced by `inserted`: the
  // checkpoints after it move, those in it go.
  void MoveCheckpoints(std::size_t at, std::size_t removed, std::string_view inserted);
  // After the text changed at `at`: checkpoints where the change left more
  // than two steps between two.
  void FillCheckpoints(std::size_t at);
  void Replacing(std::size_t at, std::size_t removed, std::string_view inserted) noexcept {
    if (watcher_) watcher_->Replacing(at, std::string_view(text_).substr(at, removed), inserted);
  }

  std::string text_;
  std::vector<std::uint32_t> starts_{0};  // where each row begins
  std::size_t longest_row_ = 0;
  std::size_t caret_ = 0, anchor_ = 0;
  bool caret_at_row_end_ = false;
  double wanted_x_ = -1;  // the column kept by Up and Down
  std::deque<Edit> undo_, redo_;
  std::size_t history_bytes_ = 0;
  String preedit_;
  int preedit_cursor_ = 0;
  std::uint64_t revision_ = 0;
  std::uint64_t user_edits_ = 0;
  Watcher* watcher_ = nullptr;
  mutable std::vector<Checkpoint> checkpoints_{{0, 0}};
};

}  // namespace classlib::detail
