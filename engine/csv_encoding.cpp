// The character sets on POSIX, with iconv: the CSV's, and a text's read in
// the encoding it declares.
#include "csv_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "text_decoder.h"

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

// Files name their encodings as browsers read them: Shift_JIS files hold
// Windows' extra characters (circled numbers, NEC and IBM kanji), EUC-JP
// files their Windows form, and GB2312 and EUC-KR files the supersets that
// Windows reads under those names.
std::string IconvName(const std::string& declared) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"SHIFT_JIS", "CP932"},   {"SHIFT-JIS", "CP932"},      {"SJIS", "CP932"},
      {"X-SJIS", "CP932"},      {"MS_KANJI", "CP932"},       {"CSSHIFTJIS", "CP932"},
      {"WINDOWS-31J", "CP932"}, {"EUC-JP", "EUC-JP-MS"},     {"X-EUC-JP", "EUC-JP-MS"},
      {"EUCJP", "EUC-JP-MS"},   {"GB2312", "GBK"},           {"X-GBK", "GBK"},
      {"EUC-KR", "CP949"},      {"KS_C_5601-1987", "CP949"},
  };
  std::string upper = declared;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  for (const auto& [name, iconv_name] : kAliases) {
    if (upper == name) return iconv_name;
  }
  return declared;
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
      ++replaced_;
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

std::string CodesetNamed(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  if (upper == "ANSI") return OutputCodeset();
  if (IsUtf8Name(upper)) return "UTF-8";
  const iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  iconv_close(cd);
  return name;
}

std::string DescribeCodeset(const std::string& codeset) {
  return codeset;
}

// ---- Reading ------------------------------------------------------------------

struct TextDecoder::Converter {
  iconv_t cd;
  ~Converter() { iconv_close(cd); }
};

void TextDecoder::CloseConverter::operator()(Converter* converter) const {
  delete converter;
}

bool TextDecoder::OpenConverter(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-8", IconvName(name).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  converter_.reset(new Converter{cd});
  return true;
}

DecodeStatus::Code TextDecoder::Convert(std::string_view in, std::string& out, std::size_t& left,
                                        std::size_t& bad) {
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  std::size_t used = out.size();
  out.resize(used + MaxOutput(in.size()));
  DecodeStatus::Code code = DecodeStatus::Code::kOk;
  while (src_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t rc = iconv(converter_->cd, &src, &src_left, &dst, &dst_left);
    used = static_cast<std::size_t>(dst - out.data());
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno != EINVAL) {  // EILSEQ: bytes the encoding does not allow
      code = DecodeStatus::Code::kIllFormed;
      bad = static_cast<std::size_t>(src - in.data());
    }
    break;  // EINVAL: a character cut by the end, kept for the next piece
  }
  out.resize(used);
  left = src_left;
  return code;
}

}  // namespace vestorn
