// The CSV encoding on Windows: UTF-8 text goes to UTF-16 and from there to
// the code page, without best-fit look-alikes (é must not become E in a page
// without it), one '?' for each character the page cannot represent.
#include <windows.h>

#include <charconv>

#include "csv_encoding.h"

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
      convert(wide.data() + at, end - at, nullptr);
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

}  // namespace vestorn
