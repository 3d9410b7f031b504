// An archive's text inflated ahead of its scan, on a thread of its own, into
// a window that any thread reads at an offset (TextAt): a deflate stream is
// inflated from its start alone, but what it inflates to can be cut into
// parts and scanned on several threads. The window's oldest bytes are given
// up as the scan passes them, so that memory stays bounded however large the
// text is. Only ScanSource and its tests include this.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "kml_source.h"

namespace vestorn {

class InflateAhead final : public TextAt {
 public:
  // Reads `reader` to its end on a thread started now, at most `window`
  // bytes ahead of the oldest ones kept. Throws std::system_error where no
  // thread can be started.
  InflateAhead(KmlReader& reader, std::size_t window);
  ~InflateAhead();
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;

  // Up to `size` bytes from `offset` on, once they are inflated, the window
  // is full, or the text has ended: `got` is 0 at its end, where a fault in
  // the archive is returned, as KmlReader::Read() returns it. A reading at
  // or past a full window's end waits for bytes given up; the text's end is
  // seen once the window has room past it. Bytes given up are a fault of
  // their own; so is any reading once Close() was called. Rethrows memory
  // that ran out while inflating.
  SourceStatus ReadAt(std::uint64_t offset, char* data, std::size_t size,
                      std::size_t& got) const override;
  // The bytes before `offset` are read no more.
  void Release(std::uint64_t offset);
  // Stops inflating; readings waiting return at once.
  void Close();

 private:
  void Inflate();

  KmlReader& reader_;
  const std::size_t window_;
  std::unique_ptr<char[]> ring_;  // byte k of the text at k % window_

  mutable std::mutex mutex_;                  // over what follows, and the ring's bytes read
  mutable std::condition_variable inflated_;  // more bytes, the end, or closed
  std::condition_variable room_;              // bytes given up, or closed
  std::uint64_t low_ = 0, high_ = 0;          // the bytes kept
  bool ended_ = false;
  SourceStatus status_;        // where ended_: the fault the text ends with
  std::exception_ptr thrown_;  // memory that ran out while inflating
  bool closed_ = false;
  mutable std::uint64_t wake_at_ = UINT64_MAX;  // where the first reader waiting can read
  bool inflater_waits_ = false;                 // on room_
  std::thread thread_;                          // last: started once the rest is set
};

}  // namespace vestorn
