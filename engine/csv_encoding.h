// The CSV's character set, through the system's one character-set converter
// (text_decoder.h reads input texts through the same one). The bytes of a
// CSV file: the result table's text,
// every line ended by CR LF, in the user's character set: the locale's on
// POSIX, the ANSI code page on Windows. UTF-8 gets the byte-order mark EF BB BF; another set gets
// no mark, and each character it cannot represent becomes one '?'.
//
// A character set is named as the platform names it: iconv's name on POSIX
// ("ISO-8859-1"), the code page's number on Windows ("1252", "932"; "65001"
// is UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vestorn {

// The user's character set. POSIX: the locale's, from nl_langinfo(CODESET),
// once the caller has run setlocale(LC_ALL, ""); the C and POSIX locales
// count as UTF-8. Windows: the ANSI code page (GetACP).
std::string OutputCodeset();

class CsvEncoder {
 public:
  explicit CsvEncoder(const std::string& codeset);
  ~CsvEncoder();
  CsvEncoder(const CsvEncoder&) = delete;
  CsvEncoder& operator=(const CsvEncoder&) = delete;

  // False when the platform knows no such character set.
  bool valid() const { return utf8_ || converter_ != nullptr; }
  bool utf8() const { return utf8_; }

  // What the file begins with: the byte-order mark, or nothing.
  std::string_view Preamble() const { return utf8_ ? "\xEF\xBB\xBF" : ""; }
  // Appends the encoding of `utf8`, which holds whole characters, to `out`.
  void Encode(std::string_view utf8, std::string& out);
  // Characters written as '?' so far because the set lacks them.
  std::uint64_t replaced() const { return replaced_; }

 private:
  struct Converter;  // the platform's
  bool utf8_;
  std::unique_ptr<Converter> converter_;
  std::uint64_t replaced_ = 0;
};

// The platform's name for the character set a user names ("utf-8", "ansi":
// the default; on POSIX any name iconv knows, on Windows a code page's number
// or name); empty when unknown.
std::string CodesetNamed(const std::string& name);
// How a message names `codeset`: "code page 1252", "ISO-8859-1".
std::string DescribeCodeset(const std::string& codeset);

// A whole file's bytes for a UTF-8 text, preamble included.
inline std::string EncodeCsv(std::string_view utf8, const std::string& codeset) {
  CsvEncoder encoder(codeset);
  std::string out(encoder.Preamble());
  encoder.Encode(utf8, out);
  return out;
}

}  // namespace vestorn
