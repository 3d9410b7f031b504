// What a TMemo's view shows screen readers through Qt's accessibility: an
// editable text whose ranges, caret and selection are read from the model
// in UTF-16 positions, never as a copy of the whole text, and the changes it
// announces as they happen.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include "memo_model.h"

namespace classlib::detail {

class MemoView;

// Makes Qt find the interface of every MemoView; run before the first is
// asked for.
void InstallMemoAccessibility();

// Tells accessibility tools what changed in a view: each change of the text
// once it is made, and the caret's and the selection's moves once the input
// that moved them is done. Nothing is kept or sent while no tool listens.
class MemoAnnouncer : public MemoModel::Watcher {
 public:
  // A change of more text than this is not sent as text: no tool reads a
  // megabyte of speech, and the bus would not carry a gigabyte. Tools read
  // it back in ranges.
  static constexpr std::size_t kChangeBytes = std::size_t{1} << 20;

  explicit MemoAnnouncer(MemoView& view) : view_(view) {}
  void Replacing(std::size_t at, std::string_view removed,
                 std::string_view inserted) noexcept override;
  // Sends what is due: a change of the text not yet told, then the caret's
  // and the selection's moves.
  void Announce();

 private:
  struct Change {
    int position;  // where the change begins, in UTF-16 units
    QString removed, inserted;
    std::size_t end;  // where the inserted bytes end: lines added there join them
    bool whole;       // false once it grew beyond kChangeBytes
  };
  void SendChange();

  MemoView& view_;
  std::optional<Change> change_;
  int told_caret_ = 0, told_start_ = 0, told_end_ = 0;
};

}  // namespace classlib::detail
