// The character sets on Windows, code pages. The CSV's: UTF-8 text goes to
// UTF-16 and from there to the code page, without best-fit look-alikes (é
// must not become E in a page without it), one '?' for each character the
// page cannot represent. A text's read in the encoding it declares: the code
// page of that name, strictly (MB_ERR_INVALID_CHARS); EUC-JP's three-byte
// characters, which its page holds in a form of its own, by a decoder of
// their own here.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "csv_encoding.h"
#include "text_decoder.h"
#include "utf8.h"

namespace vestorn {

struct CsvEncoder::Converter {
  UINT code_page;
  // WC_NO_BEST_FIT_CHARS and a default character are refused by a few pages
  // (GB18030, UTF-7, ISO-2022): those represent every character anyway or
  // cannot say which they could not.
  bool strict;
  std::wstring wide;  // scratch
};

namespace {

bool ParseCodePage(const std::string& text, UINT& code_page) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, code_page);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool IsSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return text;
}

// The code page of an encoding's name, or 0. Shift_JIS is read as 932 and
// EUC-JP as 20932, Windows' own forms, as browsers do; GB2312 and EUC-KR as
// the pages that extend them.
UINT CodePageNamed(const std::string& name) {
  static const std::pair<const char*, UINT> kNames[] = {
      {"SHIFT_JIS", 932},     {"SHIFT-JIS", 932},      {"SJIS", 932},          {"X-SJIS", 932},
      {"MS_KANJI", 932},      {"CSSHIFTJIS", 932},     {"WINDOWS-31J", 932},   {"EUC-JP", 20932},
      {"X-EUC-JP", 20932},    {"EUCJP", 20932},        {"ISO-2022-JP", 50220}, {"GB2312", 936},
      {"GBK", 936},           {"X-GBK", 936},          {"GB18030", 54936},     {"BIG5", 950},
      {"EUC-KR", 949},        {"KS_C_5601-1987", 949}, {"KOI8-R", 20866},      {"KOI8-U", 21866},
      {"US-ASCII", 20127},    {"ASCII", 20127},        {"TIS-620", 874},       {"ISO-8859-11", 874},
      {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605},  {"LATIN1", 28591},
  };
  const std::string upper = Upper(name);
  for (const auto& [known, page] : kNames) {
    if (upper == known) return page;
  }
  UINT number = 0;
  // ISO-8859-1 to -9; windows-1250, cp932, ibm437; a bare number.
  for (const auto& [prefix, base] : {std::pair<std::string, UINT>{"ISO-8859-", 28590},
                                     {"ISO8859-", 28590},
                                     {"WINDOWS-", 0},
                                     {"CP", 0},
                                     {"IBM", 0},
                                     {"", 0}}) {
    if (upper.rfind(prefix, 0) != 0) continue;
    if (!ParseCodePage(upper.substr(prefix.size()), number)) continue;
    if (base != 0 && (number < 1 || number > 9)) return 0;
    return base + number;
  }
  return 0;
}

// EUC-JP's page.
constexpr UINT kEucJp = 20932;

}  // namespace

std::string OutputCodeset() {
  return std::to_string(GetACP());
}

CsvEncoder::CsvEncoder(const std::string& codeset) : utf8_(false) {
  UINT code_page = 0;
  if (!ParseCodePage(codeset, code_page)) return;
  if (code_page == CP_UTF8) {
    utf8_ = true;
    return;
  }
  if (!IsValidCodePage(code_page)) return;
  char probe[8];
  BOOL used_default = FALSE;
  const bool strict = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, L"a", 1, probe,
                                          sizeof probe, "?", &used_default) > 0;
  converter_.reset(new Converter{code_page, strict, {}});
}

CsvEncoder::~CsvEncoder() = default;

void CsvEncoder::Encode(std::string_view utf8, std::string& out) {
  if (utf8_) {
    out.append(utf8);
    return;
  }
  if (utf8.empty()) return;
  std::wstring& wide = converter_->wide;
  wide.resize(utf8.size());
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));

  const UINT code_page = converter_->code_page;
  const DWORD flags = converter_->strict ? WC_NO_BEST_FIT_CHARS : 0;
  const char* substitute = converter_->strict ? "?" : nullptr;
  // No page takes more than four bytes for a UTF-16 unit.
  std::size_t used = out.size();
  out.resize(used + wide.size() * 4);
  auto convert = [&](const wchar_t* units, std::size_t count, BOOL* used_default) {
    const int n = WideCharToMultiByte(code_page, flags, units, static_cast<int>(count),
                                      out.data() + used, static_cast<int>(out.size() - used),
                                      substitute, converter_->strict ? used_default : nullptr);
    used += static_cast<std::size_t>(n);
  };
  // Runs without surrogates in one call each; a character beyond the Basic
  // Multilingual Plane alone, so that it gives one '?', not one per unit.
  std::size_t at = 0;
  while (at < wide.size()) {
    std::size_t end = at;
    while (end < wide.size() && !IsSurrogate(wide[end])) ++end;
    if (end > at) {
      const std::size_t before = used;
      BOOL used_default = FALSE;
      convert(wide.data() + at, end - at, &used_default);
      if (used_default) {
        // Once more a character at a time, to count those written as '?'.
        used = before;
        for (std::size_t k = at; k < end; ++k) {
          BOOL one = FALSE;
          convert(wide.data() + k, 1, &one);
          if (one) ++replaced_;
        }
      }
      at = end;
      continue;
    }
    const std::size_t units = at + 1 < wide.size() && IsSurrogate(wide[at + 1]) ? 2 : 1;
    const std::size_t before = used;
    BOOL used_default = FALSE;
    convert(wide.data() + at, units, &used_default);
    if (used_default || used == before) {
      used = before;
      out[used++] = '?';
      ++replaced_;
    }
    at += units;
  }
  out.resize(used);
}

bool DecodeCodeset(std::string_view bytes, const std::string& codeset, std::string& utf8) {
  utf8.clear();
  UINT code_page = 0;
  if (!ParseCodePage(codeset, code_page) || !IsValidCodePage(code_page)) return false;
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');
  const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                        wide.data(), static_cast<int>(wide.size()));
  if (units <= 0) return false;
  utf8.resize(static_cast<std::size_t>(units) * 3);
  utf8.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr)));
  return true;
}

std::string CodesetNamed(const std::string& name) {
  const std::string upper = Upper(name);
  if (upper == "ANSI") return OutputCodeset();
  if (upper == "UTF-8" || upper == "UTF8") return std::to_string(CP_UTF8);
  const UINT page = CodePageNamed(name);
  if (page == 0 || !IsValidCodePage(page)) return {};
  return std::to_string(page);
}

std::string DescribeCodeset(const std::string& codeset) {
  return "code page " + codeset;
}

// ---- Reading ------------------------------------------------------------------

// EUC-JP's three-byte characters, 0x8F and two bytes from 0xA1 to 0xFE, as
// eucJP-ms reads them, the form other systems read EUC-JP in (iconv's
// EUC-JP-MS): JIS X 0212, and in its last rows the IBM extensions of Windows'
// page 932 and characters for private use. Page 20932 holds JIS X 0212 and
// the rows for private use as two bytes, the second below 0x80, and reads
// them as eucJP-ms does but for two symbols; it lacks the IBM extensions.
// Those 106 characters and the two symbols are listed here: all else of
// JIS X 0212, some 6,900 characters, comes from the page.
constexpr unsigned char kIbmFirst = 0xF3, kIbmFirstCell = 0xF3;  // 0x8FF3F3
constexpr char16_t kIbmExtensions[] = {
    0x2170, 0x2171, 0x2172, 0x2173, 0x2174, 0x2175, 0x2176, 0x2177, 0x2178, 0x2179, 0x2160, 0x2161,
    0x2162, 0x2163, 0x2164, 0x2165, 0x2166, 0x2167, 0x2168, 0x2169, 0xFF07, 0xFF02, 0x3231, 0x2116,
    0x2121, 0x70BB, 0x4EFC, 0x50F4, 0x51EC, 0x5307, 0x5324, 0xFA0E, 0x548A, 0x5759, 0xFA0F, 0xFA10,
    0x589E, 0x5BEC, 0x5CF5, 0x5D53, 0xFA11, 0x5FB7, 0x6085, 0x6120, 0x654E, 0x663B, 0x6665, 0xFA12,
    0xF929, 0x6801, 0xFA13, 0xFA14, 0x6A6B, 0x6AE2, 0x6DF8, 0x6DF2, 0x7028, 0xFA15, 0xFA16, 0x7501,
    0x7682, 0x769E, 0xFA17, 0x7930, 0xFA18, 0xFA19, 0xFA1A, 0xFA1B, 0x7AE7, 0xFA1C, 0xFA1D, 0x7DA0,
    0x7DD6, 0xFA1E, 0x8362, 0xFA1F, 0x85B0, 0xFA20, 0xFA21, 0x8807, 0xFA22, 0x8B7F, 0x8CF4, 0x8D76,
    0xFA23, 0xFA24, 0xFA25, 0x90DE, 0xFA26, 0x9115, 0xFA27, 0xFA28, 0x9592, 0xF9DC, 0xFA29, 0x973B,
    0x974D, 0x9751, 0xFA2A, 0xFA2B, 0xFA2C, 0x999E, 0x9AD9, 0x9B72, 0xFA2D, 0x9ED1,
};

// The character of 0x8F `row` `cell` where page 20932 does not give it, or 0.
char32_t SupplementaryOutsideThePage(unsigned char row, unsigned char cell) {
  // Page 20932 gives JIS X 0212's own tilde and broken bar, eucJP-ms their
  // full-width forms, as page 932 reads JIS X 0208's.
  if (row == 0xA2 && cell == 0xB7) return 0xFF5E;
  if (row == 0xA2 && cell == 0xC3) return 0xFFE4;
  const int index = (row - kIbmFirst) * 94 + (cell - kIbmFirstCell);
  if (row < kIbmFirst || index < 0 || index >= static_cast<int>(std::size(kIbmExtensions))) {
    return 0;
  }
  return kIbmExtensions[index];
}

struct TextDecoder::Converter {
  UINT code_page;
  CPINFO info;
  std::wstring wide;  // scratch
  bool euc;           // EUC-JP: its three-byte characters are read here
  DecodeStatus::Code ConvertPage(std::string_view in, std::string& out, std::size_t& left,
                                 std::size_t& bad);
  DecodeStatus::Code ConvertEuc(std::string_view in, std::string& out, std::size_t& left,
                                std::size_t& bad);
  bool LeadByte(unsigned char b) const {
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      if (b >= info.LeadByte[i] && b <= info.LeadByte[i + 1]) return true;
    }
    return false;
  }
  // Whether `in` is whole characters of the page, appending their UTF-8 to `out`.
  bool ToUtf8(std::string_view in, std::string& out) {
    if (in.empty()) return true;
    wide.resize(in.size());
    const int units =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                            wide.data(), static_cast<int>(wide.size()));
    if (units <= 0) return false;
    const std::size_t used = out.size();
    out.resize(used + static_cast<std::size_t>(units) * 3);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data() + used,
                                          static_cast<int>(out.size() - used), nullptr, nullptr);
    out.resize(used + static_cast<std::size_t>(std::max(bytes, 0)));
    return true;
  }
};

void TextDecoder::CloseConverter::operator()(Converter* converter) const {
  delete converter;
}

bool TextDecoder::OpenConverter(const std::string& name) {
  const UINT page = CodePageNamed(name);
  if (page == 0 || page == CP_UTF8 || !IsValidCodePage(page)) return false;
  std::unique_ptr<Converter, CloseConverter> converter(new Converter{page, {}, {}, page == kEucJp});
  if (!GetCPInfo(page, &converter->info)) return false;
  // The page must refuse what it cannot read; some (UTF-7) cannot.
  wchar_t probe[4];
  if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, "a", 1, probe, 4) <= 0) return false;
  converter_ = std::move(converter);
  return true;
}

// Page 20932 reads JIS X 0208 as glibc's EUC-JP does; ISO-2022-JP's pairs
// hold no three-byte character.
bool TextDecoder::OpenJisX0208() {
  return OpenConverter("EUC-JP");
}

// The pieces are cut after a whole character: in a double-byte page the lead
// bytes are counted from the piece's start, which always starts a character;
// in another page up to three bytes are held back until what comes before
// them converts.
DecodeStatus::Code TextDecoder::Convert(std::string_view in, std::string& out, std::size_t& left,
                                        std::size_t& bad) {
  Converter& c = *converter_;
  if (c.euc) return c.ConvertEuc(in, out, left, bad);
  return c.ConvertPage(in, out, left, bad);
}

DecodeStatus::Code TextDecoder::Converter::ConvertPage(std::string_view in, std::string& out,
                                                       std::size_t& left, std::size_t& bad) {
  Converter& c = *this;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  left = 0;
  if (c.info.MaxCharSize == 2 && c.info.LeadByte[0] != 0) {
    std::size_t i = 0;
    while (i < n) i += c.LeadByte(p[i]) ? 2 : 1;
    left = i - n == 1 ? 1 : 0;
    if (c.ToUtf8(in.substr(0, n - left), out)) return DecodeStatus::Code::kOk;
  } else if (c.info.MaxCharSize == 1) {
    if (c.ToUtf8(in, out)) return DecodeStatus::Code::kOk;
  } else {
    for (left = 0; left <= std::min<std::size_t>(3, n); ++left) {
      if (c.ToUtf8(in.substr(0, n - left), out)) return DecodeStatus::Code::kOk;
    }
    left = 0;
  }
  // A fault: the longest start that converts whole ends where it is. The
  // text before it is handed on.
  std::size_t good = 0;
  std::size_t lo = 0, hi = n;  // a start of lo bytes converts; one of hi does not
  std::string scratch;
  auto converts = [&](std::size_t length) {
    for (std::size_t back = 0; back <= std::min<std::size_t>(3, length); ++back) {
      scratch.clear();
      if (c.ToUtf8(in.substr(0, length - back), scratch)) {
        good = length - back;
        return true;
      }
    }
    return false;
  };
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (converts(mid) ? lo : hi) = mid;
  }
  converts(lo);
  c.ToUtf8(in.substr(0, good), out);
  bad = good;
  return DecodeStatus::Code::kIllFormed;
}

// EUC-JP: the text between three-byte characters is read by the page; each
// three-byte character here, through the page in its form or from the list
// above. 0x8F is never a second byte, so the text between them starts and
// ends with whole characters; a character cut by the end is left for the
// next piece.
DecodeStatus::Code TextDecoder::Converter::ConvertEuc(std::string_view in, std::string& out,
                                                      std::size_t& left, std::size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  for (std::size_t from = 0;;) {
    const std::size_t ss3 = std::min(in.find('\x8F', from), n);
    if (const DecodeStatus::Code code = ConvertPage(in.substr(from, ss3 - from), out, left, bad);
        code != DecodeStatus::Code::kOk) {
      bad += from;
      return code;
    }
    if (ss3 == n) return DecodeStatus::Code::kOk;  // with what the page left
    if (left != 0) {                               // a first byte before 0x8F
      bad = ss3 - left;
      left = 0;
      return DecodeStatus::Code::kIllFormed;
    }
    const std::size_t have = std::min<std::size_t>(n - ss3 - 1, 2);
    for (std::size_t k = 1; k <= have; ++k) {
      if (p[ss3 + k] < 0xA1 || p[ss3 + k] == 0xFF) {
        bad = ss3;
        return DecodeStatus::Code::kIllFormed;
      }
    }
    if (have < 2) {
      left = n - ss3;
      return DecodeStatus::Code::kOk;
    }
    const unsigned char row = p[ss3 + 1], cell = p[ss3 + 2];
    if (const char32_t listed = SupplementaryOutsideThePage(row, cell); listed != 0) {
      char utf8[4];
      out.append(utf8, EncodeUtf8(listed, utf8));
    } else {
      const char pair[] = {static_cast<char>(row), static_cast<char>(cell & 0x7F)};
      if (!ToUtf8({pair, 2}, out)) {
        bad = ss3;
        return DecodeStatus::Code::kIllFormed;
      }
    }
    from = ss3 + 3;
  }
}

}  // namespace vestorn
