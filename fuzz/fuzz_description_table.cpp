// Fuzz target over the reader of a description's key-value pairs. For any
// input bytes:
//
//  - it ends (a loop or a quadratic walk shows as libFuzzer's timeout);
//  - every key is non-empty, every key and value trimmed (no white space,
//    no-break or ideographic space at either end) and on one line, without
//    runs of spaces; no key comes twice;
//  - the pairs together are no longer than the input: every byte of them
//    stands for bytes of the input (a reference is never shorter than its
//    character, a link's href replaces its text);
//  - from well-formed UTF-8, the keys and values are well-formed UTF-8.
//
// A broken invariant aborts with a message on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "description_table.h"
#include "utf8.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_description_table: invariant broken: %s: [%.*s]\n", what,
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

bool WellFormed(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const int n = vestorn::DecodeUtf8(p + i, text.size() - i, cp);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

bool Trimmed(std::string_view text) {
  for (const std::string_view space : {" ", "\t", "\xC2\xA0", "\xE3\x80\x80"}) {
    if (text.starts_with(space) || text.ends_with(space)) return false;
  }
  return true;
}

void CheckText(std::string_view text, const char* what) {
  if (!Trimmed(text)) Fail(what, text);
  if (text.find_first_of("\r\n\t\f\v") != std::string_view::npos) Fail(what, text);
  if (text.find("  ") != std::string_view::npos) Fail(what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::vector<vestorn::DescriptionPair> pairs;
  vestorn::ReadDescriptionTable(input, pairs);

  const bool utf8 = WellFormed(input);
  std::set<std::string_view> keys;
  std::size_t length = 0;
  for (const vestorn::DescriptionPair& pair : pairs) {
    if (pair.key.empty()) Fail("an empty key", pair.key);
    CheckText(pair.key, "a key not trimmed or on several lines");
    CheckText(pair.value, "a value not trimmed or on several lines");
    if (!keys.insert(pair.key).second) Fail("a key twice", pair.key);
    if (utf8 && !WellFormed(pair.key)) Fail("a key not UTF-8", pair.key);
    if (utf8 && !WellFormed(pair.value)) Fail("a value not UTF-8", pair.value);
    length += pair.key.size() + pair.value.size();
  }
  if (length > size) Fail("pairs longer than the input", input);
  return 0;
}
