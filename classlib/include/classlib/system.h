// Text, exceptions and the few run-time helpers the window code relies on.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace classlib {

// Text as the window code sees it: UTF-16 code units, one unit a character.
using String = std::u16string;

String Utf8ToString(std::string_view utf8);  // ill-formed bytes become U+FFFD
// Strict form: false, and `out` empty, at the first ill-formed sequence.
bool DecodeUtf8(std::string_view utf8, String& out, bool strict);
std::string StringToUtf8(std::u16string_view text);

// The folder part of a path: everything before its last separator ('/'; on
// Windows also '\\' and a drive's ':'), or the root itself for a file in
// the root ("/", "C:\\"); empty for a bare name.
String ExtractFileDir(std::u16string_view path);

// The program's arguments after its name: on POSIX `argv` as it is (UTF-8
// assumed); on Windows the wide command line, so that any file name comes
// through whatever the code page.
std::vector<String> ProgramArguments(int argc, char** argv);

// Writes UTF-8 text to the program's standard output (or standard error),
// also for a window program started from a console.
void WriteConsoleText(std::string_view utf8, bool to_error = false);

// The window's texts are written in Japanese, the original's language, and
// shown in the user's: `text` in the language Application->Initialize chose
// from the desktop's UI language, or `text` itself where that is Japanese or
// unset (the C locale) or the catalog lacks it. Captions as they are set,
// Format's templates, MessageDlg's texts and the exception box's message go
// through it.
String Translate(std::u16string_view text);

// Replaces each "%s" of `format` (translated), left to right, by the next
// argument; "%N$s" in a translation takes the Nth argument.
String Format(std::u16string_view format, std::initializer_list<std::u16string_view> args);

// The base of every error the class library reports; its message is what the
// standard error box shows.
class Exception : public std::exception {
 public:
  explicit Exception(String message)
      : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}

  const String& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;  // what() must hand out a pointer that stays valid
};

// Ends the current operation without any message.
class EAbort : public Exception {
 public:
  EAbort() : Exception(u"操作は中止されました") {}
};

class EFOpenError : public Exception {
 public:
  using Exception::Exception;
  // "ファイル <path> は開けません。 <reason> "
  static EFOpenError ForFile(std::u16string_view path, std::u16string_view reason);
};

class EFCreateError : public Exception {
 public:
  using Exception::Exception;
  // "ファイル "<path>" を作成できません。<reason>"
  static EFCreateError ForFile(std::u16string_view path, std::u16string_view reason);
};

class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

// The system's text for an errno value, in the user's language.
String SysErrorMessage(int error);

}  // namespace classlib
