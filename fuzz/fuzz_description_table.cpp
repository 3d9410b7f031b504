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
//  - from well-formed UTF-8, the keys and values are well-formed UTF-8;
//  - the input fed in pieces of sizes drawn from it (down to one byte) gives
//    the pairs of the whole, a key met again too, and so does a reader that
//    keeps a table row's value only up to a length: each pair it keeps whole
//    is the same, each other comes empty.
//
// A broken invariant aborts with a message on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// Every pair as told, and whether its value was kept whole.
struct Told final : vestorn::DescriptionReader::Pairs {
  std::size_t WantsValue(std::string_view) override { return limit; }
  void Pair(std::string_view key, std::string& value, bool whole) override {
    pairs.emplace_back(std::string(key), value);
    wholes.push_back(whole);
    std::string().swap(value);  // taken
  }
  std::size_t limit = std::string_view::npos;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<bool> wholes;
};

void CheckPieces(std::string_view input) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  for (const char c : input) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  Told whole;
  vestorn::DescriptionReader one(whole, input.size());
  one.Feed(input);
  one.End();
  Told pieces;
  pieces.limit = state % 17;
  vestorn::DescriptionReader reader(pieces, input.size());
  for (std::size_t at = 0; at < input.size();) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::size_t size = 1 + (state >> 8) % (state % 2 == 0 ? 4 : 64);
    reader.Feed(input.substr(at, size));
    at += size;
  }
  reader.End();
  if (pieces.pairs.size() != whole.pairs.size()) Fail("pieces give other pairs", input);
  for (std::size_t k = 0; k < whole.pairs.size(); ++k) {
    if (!whole.wholes[k]) Fail("a value not kept whole", input);
    if (pieces.pairs[k].first != whole.pairs[k].first) Fail("pieces give another key", input);
    if (pieces.wholes[k] ? pieces.pairs[k].second != whole.pairs[k].second
                         : !pieces.pairs[k].second.empty()) {
      Fail("pieces give another value", input);
    }
  }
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
  CheckPieces(input);
  return 0;
}
