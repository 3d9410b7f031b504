// The CSV encoding on POSIX, with iconv.
#include "csv_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

namespace vestorn {
namespace {

bool IsUtf8Name(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

// Length of the UTF-8 character whose lead byte is `lead`.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

struct CsvEncoder::Converter {
  iconv_t cd;
  ~Converter() { iconv_close(cd); }
};

std::string OutputCodeset() {
  const std::string codeset = nl_langinfo(CODESET);
  // The C locale's ASCII is no choice of the user's: write UTF-8.
  if (codeset == "ANSI_X3.4-1968" || codeset.empty()) return "UTF-8";
  return codeset;
}

CsvEncoder::CsvEncoder(const std::string& codeset) : utf8_(IsUtf8Name(codeset)) {
  if (utf8_) return;
  const iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (cd != reinterpret_cast<iconv_t>(-1)) converter_.reset(new Converter{cd});
}

CsvEncoder::~CsvEncoder() = default;

void CsvEncoder::Encode(std::string_view utf8, std::string& out) {
  if (utf8_) {
    out.append(utf8);
    return;
  }
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  std::size_t used = out.size();
  out.resize(used + in_left + 16);
  while (in_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t rc = iconv(converter_->cd, &in, &in_left, &dst, &dst_left);
    used = static_cast<std::size_t>(dst - out.data());
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
    } else {  // EILSEQ or EINVAL: a character the set lacks
      if (used == out.size()) out.resize(out.size() * 2 + 16);
      out[used++] = '?';
      const std::size_t skip = std::min(in_left, SequenceLength(static_cast<unsigned char>(*in)));
      in += skip;
      in_left -= skip;
    }
  }
  out.resize(used);
}

bool DecodeCodeset(std::string_view bytes, const std::string& codeset, std::string& utf8) {
  utf8.clear();
  if (IsUtf8Name(codeset)) {
    utf8.assign(bytes);
    return true;
  }
  const iconv_t cd = iconv_open("UTF-8", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // No set takes fewer than one byte for a character that UTF-8 writes in four.
  utf8.resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out = utf8.data();
  std::size_t out_left = utf8.size();
  const bool ok = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  utf8.resize(ok ? utf8.size() - out_left : 0);
  return ok;
}

}  // namespace vestorn
