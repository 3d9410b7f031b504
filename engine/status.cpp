/*
 * Builds the failure values, each carrying the offset twice: as a number and as decimal text in
 * the message.
 */
#include "status.h"

namespace vestorn {

Status Status::NotUtf8(std::uint64_t at) {
  return {Code::kNotUtf8, at,
          "not UTF-8 text (ill-formed sequence at byte offset " + std::to_string(at) + ")"};
}

Status Status::NulByte(std::uint64_t at) {
  return {Code::kNulByte, at, "not text (NUL byte at byte offset " + std::to_string(at) + ")"};
}

}  // namespace vestorn
