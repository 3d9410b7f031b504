#include "memo_model.h"

#include <cstring>
#include <limits>

namespace classlib::detail {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsBreak(char c) {
  return c == '\n' || c == '\r';
}

// UTF-16 code units of well-formed UTF-8, counted without branches: every
// byte but a continuation is one, a four-byte character's lead one more.
std::size_t Utf16Units(std::string_view bytes) {
  std::size_t units = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
  }
  return units;
}

void CheckRoom(std::size_t bytes) {
  if (bytes > MemoModel::kMaxBytes) {
    throw EInvalidOperation(u"テキストがメモの容量を超えています");
  }
}

}  // namespace

int Utf16Length(std::string_view bytes) {
  int units = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // A lead byte of F0 or more begins a character beyond U+FFFF, a surrogate pair in UTF-16: "a😀"
    // counts 1 + 2 = 3 units.
    if (!IsContinuation(c)) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A column inside a surrogate pair gives the offset after that character: column 1 of "😀" returns
// 4. A column past the end gives the size, and zero or less gives 0.
std::size_t ByteAtColumn(std::string_view bytes, int column) {
  std::size_t i = 0;
  for (int units = 0; i < bytes.size() && units < column;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    units += b >= 0xF0 ? 2 : 1;
    ++i;
    while (i < bytes.size() && IsContinuation(bytes[i])) ++i;
  }
  return i;
}

std::string PaneText(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (IsBreak(c)) {
      out += "\r\n";
      // Skipping the LF of a pair keeps it one break: "a\r\nb\rc" becomes "a\r\nb\r\nc".
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- The text and its rows ------------------------------------------------

void MemoModel::SetText(std::string text) {
  CheckRoom(text.size());
  Replacing(0, text_.size(), text);
  text_ = std::move(text);
  checkpoints_.assign(1, {0, 0});
  starts_.assign(1, 0);
  longest_row_ = 0;
  ScanRows(0, kNone, starts_);
  caret_ = anchor_ = 0;
  caret_at_row_end_ = false;
  wanted_x_ = -1;
  ClearHistory();
  ++revision_;
}

void MemoModel::TakeText(MemoModel& prepared) noexcept {
  Replacing(0, text_.size(), prepared.text_);
  text_ = std::move(prepared.text_);
  checkpoints_.assign(1, {0, 0});
  starts_ = std::move(prepared.starts_);
  longest_row_ = prepared.longest_row_;
  caret_ = anchor_ = 0;
  caret_at_row_end_ = false;
  wanted_x_ = -1;
  ClearHistory();
  ++revision_;
}

void MemoModel::Append(std::string_view piece) {
  CheckRoom(text_.size() + piece.size());
  // The caret and anchor keep their offsets, even when they stood at the old end.
  Replace(text_.size(), 0, piece);
  ClearHistory();
}

void MemoModel::ScanRows(std::size_t from, std::size_t end, std::vector<std::uint32_t>& out) {
  const char* t = text_.data();
  const std::size_t size = text_.size();
  const std::size_t n = end == kNone ? size : end;
  std::size_t row_start = from;
  std::size_t p = from;
  while (p < n) {
    // Most bytes are neither a break nor due for a split: skip them quickly.
    const std::size_t limit = std::min(n, row_start + kMaxRowBytes);
    while (p < limit && !IsBreak(t[p])) ++p;
    if (p == n) break;
    if (IsBreak(t[p])) {
      const std::size_t next = p + 1 + (t[p] == '\r' && p + 1 < size && t[p + 1] == '\n' ? 1 : 0);
      longest_row_ = std::max(longest_row_, p - row_start);
      row_start = p = next;
      // `end` starts a row already.
      if (end != kNone && next >= end) return;
      out.push_back(static_cast<std::uint32_t>(next));
      continue;
    }
    // A row this long ends before the character that the limit cuts, which
    // starts the next row; bytes that are no UTF-8 are cut at the limit.
    std::size_t lead = p;
    while (lead > p - 3 && IsContinuation(t[lead])) --lead;
    if (!IsContinuation(t[lead])) p = lead;
    longest_row_ = std::max(longest_row_, p - row_start);
    out.push_back(static_cast<std::uint32_t>(p));
    row_start = p;
  }
  longest_row_ = std::max(longest_row_, n - std::min(n, row_start));
}

void MemoModel::Replace(std::size_t at, std::size_t removed, std::string_view inserted) {
  // Rows are found again from the start of the row holding the byte before
  // the edit (a CR there may pair with a LF now) up to the first row start
  // after the edit, which stays a row start; the rows after it only move. A
  // long line is not split again as a whole, so a keystroke in it costs one
  // row: its rows may be shorter than kMaxRowBytes after edits.
  const std::size_t row = at > 0 ? RowOf(at - 1) : 0;
  const std::size_t from = starts_[row];
  const auto tail = std::upper_bound(starts_.begin(), starts_.end(), at + removed);

  Replacing(at, removed, inserted);
  MoveCheckpoints(at, removed, inserted);
  text_.replace(at, removed, inserted);
  FillCheckpoints(at);
  if (inserted.size() != removed) {
    for (auto it = tail; it != starts_.end(); ++it) {
      *it = static_cast<std::uint32_t>(*it - removed + inserted.size());
    }
  }
  const std::size_t end = tail == starts_.end() ? kNone : *tail;
  std::vector<std::uint32_t> fresh;
  ScanRows(from, end, fresh);

  const auto kept = starts_.begin() + static_cast<std::ptrdiff_t>(row) + 1;
  const auto tail_index = tail - starts_.begin();
  if (tail_index - (kept - starts_.begin()) == static_cast<std::ptrdiff_t>(fresh.size())) {
    std::copy(fresh.begin(), fresh.end(), kept);  // as many rows as before: no shift
  } else {
    const auto at_kept = starts_.erase(kept, starts_.begin() + tail_index);
    starts_.insert(at_kept, fresh.begin(), fresh.end());
  }
  ++revision_;
}

// Finds the last start not past the offset: with starts 0 and 4, offset 3 is in row 0 and offset 4
// in row 1.
std::size_t MemoModel::RowOf(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                  starts_.begin()) -
         1;
}

// In "ab\r\ncd" row 0 goes from 4 back to 2. A split row has no break to take off, so its end
// equals the next row's start.
std::size_t MemoModel::RowEnd(std::size_t row) const {
  if (row + 1 >= starts_.size()) return text_.size();
  std::size_t end = starts_[row + 1];
  if (text_[end - 1] == '\n') {
    --end;
    if (end > starts_[row] && text_[end - 1] == '\r') --end;
  } else if (text_[end - 1] == '\r') {
    --end;
  }
  return end;
}

std::size_t MemoModel::Previous(std::size_t offset) const {
  if (offset == 0) return 0;
  std::size_t q = offset - 1;
  if (text_[q] == '\n' && q > 0 && text_[q - 1] == '\r') return q - 1;
  while (q > 0 && IsContinuation(text_[q])) --q;
  return q;
}

std::size_t MemoModel::Next(std::size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  if (text_[offset] == '\r' && offset + 1 < text_.size() && text_[offset + 1] == '\n') {
    return offset + 2;
  }
  std::size_t q = offset + 1;
  while (q < text_.size() && IsContinuation(text_[q])) ++q;
  return q;
}

// ---- UTF-16 positions --------------------------------------------------------

bool MemoModel::AddCheckpoint() const {
  const Checkpoint last = checkpoints_.back();
  if (text_.size() - last.offset <= kPositionStep) return false;
  std::size_t end = last.offset + kPositionStep;
  while (end < text_.size() && IsContinuation(text_[end])) ++end;
  checkpoints_.push_back({end, last.position + Utf16Units(std::string_view(text_).substr(
                                                   last.offset, end - last.offset))});
  return true;
}

std::size_t MemoModel::PositionOf(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  while (offset - std::min(offset, checkpoints_.back().offset) > kPositionStep && AddCheckpoint()) {
  }
  const auto after =
      std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                       [](std::size_t o, const Checkpoint& c) { return o < c.offset; });
  const Checkpoint& from = *(after - 1);
  return from.position +
         Utf16Units(std::string_view(text_).substr(from.offset, offset - from.offset));
}

std::size_t MemoModel::OffsetAt(std::size_t position) const {
  while (checkpoints_.back().position < position && AddCheckpoint()) {
  }
  const auto after =
      std::upper_bound(checkpoints_.begin(), checkpoints_.end(), position,
                       [](std::size_t p, const Checkpoint& c) { return p < c.position; });
  std::size_t offset = (after - 1)->offset, at = (after - 1)->position;
  while (offset < text_.size()) {
    const std::size_t units = static_cast<unsigned char>(text_[offset]) >= 0xF0 ? 2 : 1;
    if (at + units > position) break;
    at += units;
    ++offset;
    while (offset < text_.size() && IsContinuation(text_[offset])) ++offset;
  }
  return offset;
}

std::string_view MemoModel::ValueText() const {
  if (text_.size() <= kValueBytes) return text_;
  return std::string_view(text_).substr(0, RowStart(RowOf(kValueBytes)));
}

void MemoModel::MoveCheckpoints(std::size_t at, std::size_t removed, std::string_view inserted) {
  const auto until = [this](std::size_t offset) {
    return std::partition_point(checkpoints_.begin(), checkpoints_.end(),
                                [offset](const Checkpoint& c) { return c.offset <= offset; });
  };
  const auto first = until(at);
  if (first == checkpoints_.end()) return;  // none found after the change yet
  const auto kept = checkpoints_.erase(first, until(at + removed));
  const std::size_t removed_units = Utf16Units(std::string_view(text_).substr(at, removed));
  const std::size_t inserted_units = Utf16Units(inserted);
  for (auto it = kept; it != checkpoints_.end(); ++it) {
    it->offset = it->offset - removed + inserted.size();
    it->position = it->position - removed_units + inserted_units;
  }
}

void MemoModel::FillCheckpoints(std::size_t at) {
  const auto next = std::partition_point(checkpoints_.begin(), checkpoints_.end(),
                                         [at](const Checkpoint& c) { return c.offset <= at; });
  if (next == checkpoints_.end() || next->offset - (next - 1)->offset <= 2 * kPositionStep) return;
  // The checkpoints a scan from the one before would have found, up to the
  // next, which holds.
  std::vector<Checkpoint> fresh;
  Checkpoint last = *(next - 1);
  while (next->offset - last.offset > kPositionStep) {
    std::size_t end = last.offset + kPositionStep;
    while (IsContinuation(text_[end])) ++end;
    if (end >= next->offset) break;
    last = {end, last.position +
                     Utf16Units(std::string_view(text_).substr(last.offset, end - last.offset))};
    fresh.push_back(last);
  }
  checkpoints_.insert(next, fresh.begin(), fresh.end());
}

// ---- Caret and selection ------------------------------------------------------

bool MemoModel::EndsSplitRow(std::size_t offset) const {
  // After a line break there is no doubt about the row, since the previous row ends before its
  // break. Only a split gives one offset two possible places.
  if (offset == 0 || offset >= text_.size() || IsBreak(text_[offset - 1])) return false;
  const std::size_t row = RowOf(offset);
  return row > 0 && starts_[row] == offset;
}

std::size_t MemoModel::CaretRow() const {
  const std::size_t row = RowOf(caret_);
  // The flag is tested against the rows again because Append can change them without resetting it.
  return caret_at_row_end_ && row > 0 && starts_[row] == caret_ && EndsSplitRow(caret_) ? row - 1
                                                                                        : row;
}

std::size_t MemoModel::Snap(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset > 0 && offset < text_.size() && text_[offset - 1] == '\r' && text_[offset] == '\n') {
    return offset - 1;
  }
  return offset;
}

void MemoModel::MoveCaret(std::size_t offset, bool extend, bool at_row_end) {
  caret_ = Snap(offset);
  // The request is dropped at an ordinary line end, so the flag is set only where an offset could
  // belong to two rows.
  caret_at_row_end_ = at_row_end && EndsSplitRow(caret_);
  if (!extend) anchor_ = caret_;
  wanted_x_ = -1;
}

void MemoModel::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
  caret_at_row_end_ = false;
  wanted_x_ = -1;
}

void MemoModel::MoveVertically(long rows, bool extend, Measure& measure) {
  const std::size_t row = CaretRow();
  // Measured only on the first of several vertical moves. Going from x 300 through a row 50 wide,
  // the next row is still asked for 300.
  if (wanted_x_ < 0) wanted_x_ = measure.OffsetX(row, caret_);
  const long last = static_cast<long>(starts_.size()) - 1;
  const auto target = static_cast<std::size_t>(std::clamp(static_cast<long>(row) + rows, 0L, last));
  const double x = wanted_x_;
  const std::size_t offset = measure.OffsetAtX(target, x);
  MoveCaret(offset, extend, offset == RowEnd(target));
  // MoveCaret has just forgotten the wanted x, as it must for other moves, so it is put back here.
  wanted_x_ = x;
}

void MemoModel::Click(std::size_t row, double x, bool extend, Measure& measure) {
  row = std::min(row, starts_.size() - 1);
  const std::size_t offset = measure.OffsetAtX(row, x);
  MoveCaret(offset, extend, offset == RowEnd(row));
}

// ---- Editing ----------------------------------------------------------------

bool MemoModel::EditSelection(std::string_view inserted) {
  const std::size_t lo = SelectionStart(), hi = SelectionEnd();
  // Nothing to remove or insert counts as success and leaves no undo step.
  if (lo == hi && inserted.empty()) return true;
  if (text_.size() - (hi - lo) + inserted.size() > kMaxBytes) return false;  // the pane is full
  // The removed text and the caret must be copied before Replace overwrites them. Caret and anchor
  // are kept apart so that undo also restores the selection's direction.
  Edit edit{lo, text_.substr(lo, hi - lo), std::string(inserted), caret_, anchor_};
  Replace(lo, hi - lo, inserted);
  // Where a deletion brings a lone CR and a lone LF together, the caret is
  // where it is shown: before the pair they now make.
  caret_ = anchor_ = Snap(lo + inserted.size());
  caret_at_row_end_ = false;
  wanted_x_ = -1;
  ++user_edits_;
  Record(std::move(edit));
  return true;
}

void MemoModel::DeleteRange(std::size_t from, std::size_t to) {
  // Undoing it puts the caret back where it was, with nothing selected.
  const std::size_t caret = caret_, anchor = anchor_, steps = undo_.size();
  // The range is made the selection so that EditSelection removes it as one step.
  anchor_ = from;
  caret_ = to;
  EditSelection({});
  if (undo_.size() > steps) {
    undo_.back().caret_before = caret;
    undo_.back().anchor_before = anchor;
  }
}

void MemoModel::Backspace() {
  if (caret_ != anchor_) {
    EditSelection({});
  } else if (caret_ > 0) {
    DeleteRange(Previous(caret_), caret_);
  }
}

void MemoModel::Delete() {
  if (caret_ != anchor_) {
    EditSelection({});
  } else if (caret_ < text_.size()) {
    DeleteRange(caret_, Next(caret_));
  }
}

void MemoModel::Record(Edit edit) {
  // Steps waiting for redo hold offsets into a text this edit has replaced, so they are dropped
  // and their bytes taken off the total.
  for (const Edit& e : redo_) history_bytes_ -= e.Bytes();
  redo_.clear();
  history_bytes_ += edit.Bytes();
  undo_.push_back(std::move(edit));
  TrimHistory();
}

void MemoModel::TrimHistory() {
  const std::size_t budget = std::max(kMinHistoryBytes, text_.size());
  // One step stays even above the budget: deleting a whole 80 MiB text leaves a budget of 64 MiB,
  // yet that deletion can be undone.
  while (history_bytes_ > budget && undo_.size() + redo_.size() > 1) {
    std::deque<Edit>& oldest = undo_.empty() ? redo_ : undo_;
    history_bytes_ -= oldest.front().Bytes();
    oldest.pop_front();
  }
}

void MemoModel::ClearHistory() noexcept {
  undo_.clear();
  redo_.clear();
  history_bytes_ = 0;
}

void MemoModel::Undo() {
  if (undo_.empty()) return;
  Edit edit = std::move(undo_.back());
  undo_.pop_back();
  // The offsets fit because steps are undone newest first and program changes clear the history.
  // If "horse" replaced "cat", the 5 bytes at `at` become "cat" again.
  Replace(edit.at, edit.inserted.size(), edit.removed);
  caret_ = edit.caret_before;
  anchor_ = edit.anchor_before;
  caret_at_row_end_ = false;
  wanted_x_ = -1;
  ++user_edits_;
  // The step only changes deques, so history_bytes_ stays the same.
  redo_.push_back(std::move(edit));
}

void MemoModel::Redo() {
  if (redo_.empty()) return;
  Edit edit = std::move(redo_.back());
  redo_.pop_back();
  Replace(edit.at, edit.removed.size(), edit.inserted);
  caret_ = anchor_ = Snap(edit.at + edit.inserted.size());
  caret_at_row_end_ = false;
  wanted_x_ = -1;
  ++user_edits_;
  // Pushed directly, because Record would clear the remaining redo steps and count these bytes
  // twice.
  undo_.push_back(std::move(edit));
}

// ---- An input method ------------------------------------------------------------

void MemoModel::Compose(String preedit, int cursor) {
  preedit_ = std::move(preedit);
  preedit_cursor_ = std::clamp(cursor, 0, static_cast<int>(preedit_.size()));
}

void MemoModel::Commit(std::string_view utf8) {
  // An empty commit must not reach EditSelection, which would delete the selection.
  if (!utf8.empty()) EditSelection(PaneText(utf8));
}

// ---- Keys ---------------------------------------------------------------------

MemoModel::KeyResult MemoModel::PressKey(Key key, bool shift, bool ctrl, Measure& measure) {
  const std::size_t lo = SelectionStart(), hi = SelectionEnd();
  switch (key) {
    case Key::kZ:
      if (!ctrl) return KeyResult::kIgnored;
      shift ? Redo() : Undo();
      break;
    case Key::kY:
      if (!ctrl || shift) return KeyResult::kIgnored;
      Redo();
      break;
    case Key::kA:
      if (!ctrl || shift) return KeyResult::kIgnored;
      SelectAll();
      break;
    case Key::kC:
      return ctrl && !shift ? KeyResult::kCopy : KeyResult::kIgnored;
    case Key::kX:
      return ctrl && !shift ? KeyResult::kCut : KeyResult::kIgnored;
    case Key::kV:
      return ctrl && !shift ? KeyResult::kPaste : KeyResult::kIgnored;
    case Key::kInsert:
      if (ctrl) return KeyResult::kCopy;
      return shift ? KeyResult::kPaste : KeyResult::kIgnored;
    case Key::kLeft:
      // Without Shift, a selection collapses to its start and the caret goes no further, even with
      // Ctrl.
      MoveCaret(lo != hi && !shift ? lo : ctrl ? RowStart(CaretRow()) : Previous(caret_), shift);
      break;
    case Key::kRight:
      if (lo != hi && !shift) {
        MoveCaret(hi, false);
      } else if (ctrl) {
        MoveCaret(RowEnd(CaretRow()), shift, true);
      } else {
        MoveCaret(Next(caret_), shift);
      }
      break;
    case Key::kUp:
      MoveVertically(-1, shift, measure);
      break;
    case Key::kDown:
      MoveVertically(1, shift, measure);
      break;
    case Key::kPageUp:
      MoveVertically(-static_cast<long>(measure.PageRows()), shift, measure);
      break;
    case Key::kPageDown:
      MoveVertically(static_cast<long>(measure.PageRows()), shift, measure);
      break;
    case Key::kHome:
      MoveCaret(ctrl ? 0 : RowStart(CaretRow()), shift);
      break;
    case Key::kEnd:
      if (ctrl) {
        MoveCaret(text_.size(), shift);
      } else {
        MoveCaret(RowEnd(CaretRow()), shift, true);
      }
      break;
    case Key::kEnter:
      EditSelection("\r\n");
      break;
    case Key::kBackspace:
      Backspace();
      break;
    case Key::kDelete:
      // Shift+Delete cuts only when something is selected; otherwise it deletes the next
      // character.
      if (shift && !ctrl && lo != hi) return KeyResult::kCut;
      Delete();
      break;
    case Key::kOther:
      return KeyResult::kIgnored;
  }
  return KeyResult::kDone;
}

}  // namespace classlib::detail
