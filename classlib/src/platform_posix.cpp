// Files, the legacy character set and error texts on POSIX systems.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "classlib/classes.h"

namespace classlib {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void TStrings::LoadFromFile(const String& file_name, const TEncoding& encoding) {
  FileDescriptor file(::open(StringToUtf8(file_name).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    throw EFOpenError::ForFile(file_name, SysErrorMessage(file.get() < 0 ? errno : EISDIR));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError::ForFile(file_name, SysErrorMessage(errno));
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  std::string_view body = bytes;
  if (body.starts_with(encoding.Preamble())) body.remove_prefix(encoding.Preamble().size());
  SetText(encoding.GetString(body));
}

void TStrings::SaveToFile(const String& file_name, const TEncoding& encoding) const {
  FileDescriptor file(
      ::open(StringToUtf8(file_name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) throw EFCreateError::ForFile(file_name, SysErrorMessage(errno));
  const std::string bytes = std::string(encoding.Preamble()) + encoding.GetBytes(Text());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError(u"ストリームの書き込みエラーです");
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

// ---- Encodings ----------------------------------------------------------------

namespace {

// A legacy character set reached through iconv.
class CharsetEncoding : public TEncoding {
 public:
  explicit CharsetEncoding(std::string charset) : charset_(std::move(charset)) {}

  std::string_view Preamble() const override { return {}; }

  String GetString(std::string_view bytes) const override {
    std::string utf8;
    if (!Convert(charset_.c_str(), "UTF-8", bytes, utf8)) return {};
    return Utf8ToString(utf8);
  }

  std::string GetBytes(std::u16string_view text) const override {
    // One character at a time, so that one that does not map becomes '?'.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      size_t len = 1;
      if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) len = 2;
      if (!Convert("UTF-8", charset_.c_str(), StringToUtf8(text.substr(i, len)), out)) out += '?';
      i += len - 1;
    }
    return out;
  }

 private:
  static bool Convert(const char* from, const char* to, std::string_view in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string converted(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = converted.data();
    size_t dst_left = converted.size();
    const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (ok) out.append(converted.data(), converted.size() - dst_left);
    return ok;
  }

  std::string charset_;
};

}  // namespace

const TEncoding& TEncoding::Default() {
  // The locale is the one the toolkit set up at start; "C" gives ASCII.
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") == 0) return UTF8();
  static const CharsetEncoding legacy(codeset);
  return legacy;
}

String ExtractFileDir(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  return String(path.substr(0, slash == 0 ? 1 : slash));
}

String SysErrorMessage(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Utf8ToString(text);
}

}  // namespace classlib

namespace classlib {

void WriteConsoleText(std::string_view utf8, bool to_error) {
  std::FILE* stream = to_error ? stderr : stdout;
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

}  // namespace classlib
