#include <algorithm>

#include "win32_backend.h"

namespace classlib {

String Utf8ToString(std::string_view utf8) {
  // The system's decoder: an ill-formed sequence becomes U+FFFD.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  String text(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
              u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                      static_cast<int>(text.size()));
  return text;
}

namespace detail {

std::wstring Wide(std::string_view utf8) {
  const String text = Utf8ToString(utf8);
  return std::wstring(text.begin(), text.end());
}

void SetClipboardUnicode(HWND owner, std::wstring_view units) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  if (const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * sizeof(wchar_t))) {
    if (auto* to = static_cast<wchar_t*>(GlobalLock(data))) {
      std::copy(units.begin(), units.end(), to);
      to[units.size()] = L'\0';
      GlobalUnlock(data);
      if (!SetClipboardData(CF_UNICODETEXT, data)) GlobalFree(data);
    } else {
      GlobalFree(data);
    }
  }
  CloseClipboard();
}

}  // namespace detail

}  // namespace classlib
