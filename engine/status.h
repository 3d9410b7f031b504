// A failure of the preparation or of output, as a value: what went wrong and
// where. The window layer turns these into its exception classes; the command
// prints them.
#pragma once

#include <cstdint>
#include <string>

namespace vestorn {

struct Status {
  enum class Code : std::uint8_t {
    kOk,
    kNotUtf8,  // ill-formed UTF-8 sequence; offset is its first byte
    kNulByte,  // a byte 0; offset is that byte
  };

  Code code = Code::kOk;
  std::uint64_t offset = 0;  // 0-based byte offset in the input
  std::string message;       // English, without the file name

  bool ok() const { return code == Code::kOk; }

  static Status Ok() { return {}; }
  static Status NotUtf8(std::uint64_t at);
  static Status NulByte(std::uint64_t at);
};

}  // namespace vestorn
