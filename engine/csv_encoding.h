// The bytes of a CSV file: the result table's text, every line ended by CR LF,
// in the character set of the user's locale. UTF-8 gets the byte-order mark
// EF BB BF; another set gets no mark, and a character it cannot represent
// becomes '?'.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace vestorn {

// The locale's character set, from nl_langinfo(CODESET): the caller has run
// setlocale(LC_ALL, ""). The C and POSIX locales count as UTF-8.
std::string OutputCodeset();

class CsvEncoder {
 public:
  explicit CsvEncoder(const std::string& codeset);
  ~CsvEncoder();
  CsvEncoder(const CsvEncoder&) = delete;
  CsvEncoder& operator=(const CsvEncoder&) = delete;

  // False when iconv knows no such character set.
  bool valid() const { return utf8_ || cd_ != reinterpret_cast<iconv_t>(-1); }
  bool utf8() const { return utf8_; }

  // What the file begins with: the byte-order mark, or nothing.
  std::string_view Preamble() const;
  // Appends the encoding of `utf8`, which holds whole characters, to `out`.
  void Encode(std::string_view utf8, std::string& out);

 private:
  bool utf8_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// A whole file's bytes for a UTF-8 text, preamble included.
std::string EncodeCsv(std::string_view utf8, const std::string& codeset);

}  // namespace vestorn
