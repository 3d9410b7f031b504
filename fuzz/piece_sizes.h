// Sizes to cut an input into, drawn from a generator seeded with the input's
// hash and a salt, so that a kept input replays the same cuts: mostly small
// (down to one byte, so that pieces end inside characters, escape sequences
// and archive records), now and then large. The engine, decoder and archive targets cut with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vestorn::fuzz {

class PieceSizes {
 public:
  PieceSizes(std::string_view data, std::uint64_t salt) : state_(0xcbf29ce484222325ULL ^ salt) {
    for (const char c : data) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    state_ |= 1;  // xorshift never leaves 0
  }
  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    switch (state_ % 4) {
      case 0:
        return 1;
      case 1:
        return 1 + (state_ >> 8) % 8;
      case 2:
        return 1 + (state_ >> 8) % 64;
      default:
        return 1 + (state_ >> 8) % 4096;
    }
  }

 private:
  std::uint64_t state_;
};

// A broken invariant: says which, and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: invariant broken: %s\n", target, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vestorn::fuzz
