#include "inflate_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "source_file.h"  // StartBeside

namespace vestorn {
namespace {

// Inflated at a time: large enough that the thread seldom waits on the
// lock, small enough that the scan's threads start soon.
constexpr std::size_t kStep = std::size_t{256} << 10;

SourceStatus Fault(const char* what) {
  return {SourceStatus::Code::kRead, what, 0, what, 0, {}};
}

}  // namespace

InflateAhead::InflateAhead(KmlReader& reader, std::size_t window)
    : reader_(reader), window_(window), ring_(new char[window]) {
  thread_ = StartBeside([this] { Inflate(); });
}

InflateAhead::~InflateAhead() {
  Close();
  thread_.join();
}

void InflateAhead::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    wake_at_ = UINT64_MAX;
  }
  inflated_.notify_all();
  room_.notify_all();
}

void InflateAhead::Release(std::uint64_t offset) {
  {
    const std::lock_guard lock(mutex_);
    // Never past what is inflated: the bytes there are still to come.
    const std::uint64_t to = std::min(offset, high_);
    if (to <= low_) return;
    low_ = to;
    if (!inflater_waits_) return;
  }
  room_.notify_one();
}

// The bytes are written beyond high_, where no reading looks, with the
// mutex released; they are published by moving high_ under it.
void InflateAhead::Inflate() {
  for (;;) {
    std::uint64_t at = 0;
    std::size_t room = 0;
    {
      std::unique_lock lock(mutex_);
      inflater_waits_ = true;
      room_.wait(lock, [&] { return closed_ || high_ - low_ < window_; });
      inflater_waits_ = false;
      if (closed_) return;
      at = high_;
      room = static_cast<std::size_t>(window_ - (high_ - low_));
    }
    const auto place = static_cast<std::size_t>(at % window_);
    const std::size_t want = std::min({room, window_ - place, kStep});
    std::size_t got = 0;
    SourceStatus read;
    std::exception_ptr thrown;
    try {
      read = reader_.Read(ring_.get() + place, want, got);
    } catch (const std::bad_alloc&) {
      thrown = std::current_exception();
    }
    const bool end = thrown || !read.ok() || got == 0;
    bool waiting = false;
    {
      const std::lock_guard lock(mutex_);
      high_ += got;
      if (end) {
        ended_ = true;
        status_ = std::move(read);
        thrown_ = thrown;
      }
      waiting = end || high_ >= wake_at_ || high_ - low_ == window_;
      if (waiting) wake_at_ = UINT64_MAX;
    }
    // A wakeup costs this thread, which the scan waits on, a system call:
    // the readers are woken once the first of them can read.
    if (waiting) inflated_.notify_all();
    if (end) return;
  }
}

SourceStatus InflateAhead::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                                  std::size_t& got) const {
  got = 0;
  std::unique_lock lock(mutex_);
  const auto readable = [&] {
    return closed_ || ended_ || high_ >= offset + size ||
           (high_ > offset && high_ - low_ == window_);
  };
  while (!readable()) {
    wake_at_ = std::min(wake_at_, offset + size);
    inflated_.wait(lock);
  }
  if (closed_) return Fault("the archive's text was read no further");
  if (offset < low_) return Fault("the archive's text was read past that place");
  if (offset >= high_) {
    if (thrown_) std::rethrow_exception(thrown_);
    return status_;
  }
  got = static_cast<std::size_t>(std::min<std::uint64_t>(size, high_ - offset));
  const auto place = static_cast<std::size_t>(offset % window_);
  const std::size_t first = std::min(got, window_ - place);
  std::memcpy(data, ring_.get() + place, first);
  std::memcpy(data + first, ring_.get(), got - first);
  return {};
}

}  // namespace vestorn
