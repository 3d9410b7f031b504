// Telling a text's encoding, and the decoder's part that is the same on every
// system: the pieces, the offsets, UTF-16 and UTF-32.
#include "text_decoder.h"

#include <cstring>

#include "utf8.h"

namespace vestorn {
namespace {

using Form = TextEncoding::Form;

// substr() clamps to the text's length, so a text shorter than `prefix` just compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

// Only `text` is folded, so `prefix` has to be given in upper case: "utf-16le" matches "UTF-16",
// but nothing would match "utf-16".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Whether `name` is an encoding's name as XML writes one: a letter, then
// letters, digits, '.', '_' and '-'. Anything else is none, so that iconv
// sees no "//IGNORE", which drops what it cannot read, nor characters it
// passes over in a name ("ISO-2022-JP'" is its ISO-2022-JP).
bool IsEncodingName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// ISO-2022-JP by its name or an alias of it.
bool IsIso2022Jp(std::string_view name) {
  for (const std::string_view known : {"ISO-2022-JP", "CSISO2022JP", "ISO2022JP"}) {
    if (name.size() == known.size() && StartsWithNoCase(name, known)) return true;
  }
  return false;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The `encoding` pseudo-attribute of an XML declaration at the start of
// `head`; empty when there is none.
std::string_view DeclaredEncoding(std::string_view head) {
  // The size test guards head[5]; the space test keeps out longer targets such as
  // "<?xml-stylesheet".
  if (!StartsWith(head, "<?xml") || head.size() < 6 || !IsSpace(head[5])) return {};
  // Without a "?>", find() gives npos and the whole of `head` is searched, so a declaration cut
  // short by the end of `head` can still yield its encoding.
  const std::string_view decl = head.substr(0, head.find("?>"));
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < decl.size() && IsSpace(decl[at])) ++at;
  if (at == decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && IsSpace(decl[at])) ++at;
  if (at == decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  const char quote = decl[at++];
  const std::size_t end = decl.find(quote, at);
  if (end == std::string_view::npos) return {};
  return decl.substr(at, end - at);
}

}  // namespace

TextEncoding TellEncoding(std::string_view head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\xEF\xBB\xBF")) return {};
  // The marks first, UTF-32's before UTF-16's that they begin with.
  if (StartsWith(head, "\xFF\xFE\0\0"sv)) return {Form::kUtf32LE, "UTF-32LE", true, false};
  if (StartsWith(head, "\0\0\xFE\xFF"sv)) return {Form::kUtf32BE, "UTF-32BE", true, false};
  if (StartsWith(head, "\xFF\xFE"sv)) return {Form::kUtf16LE, "UTF-16LE", true, false};
  if (StartsWith(head, "\xFE\xFF"sv)) return {Form::kUtf16BE, "UTF-16BE", true, false};
  // Without a mark, "<?" in each form.
  if (StartsWith(head, "<\0\0\0"sv)) return {Form::kUtf32LE, "UTF-32LE", false, false};
  if (StartsWith(head, "\0\0\0<"sv)) return {Form::kUtf32BE, "UTF-32BE", false, false};
  if (StartsWith(head, "<\0?\0"sv)) return {Form::kUtf16LE, "UTF-16LE", false, false};
  if (StartsWith(head, "\0<\0?"sv)) return {Form::kUtf16BE, "UTF-16BE", false, false};

  const std::string_view declared = DeclaredEncoding(head);
  if (declared.empty() || StartsWithNoCase(declared, "UTF-8") ||
      StartsWithNoCase(declared, "UTF8")) {
    return {};
  }
  // Bytes that are neither UTF-16 nor UTF-32 calling themselves so.
  const bool mismatch = StartsWithNoCase(declared, "UTF-16") ||
                        StartsWithNoCase(declared, "UTF-32") ||
                        StartsWithNoCase(declared, "UCS-2") || StartsWithNoCase(declared, "UCS-4");
  // The name is copied because `declared` is only a view into `head`.
  return {Form::kOther, std::string(declared), false, mismatch};
}

TextDecoder::TextDecoder(const TextEncoding& encoding)
    : form_(encoding.form), mismatch_(encoding.mismatch), skip_mark_(encoding.mark) {
  if (form_ != Form::kOther || mismatch_ || !IsEncodingName(encoding.name)) return;
  if (IsIso2022Jp(encoding.name)) {
    jis_ = JisSet::kAscii;
    OpenJisX0208();
  } else {
    OpenConverter(encoding.name);
  }
}

TextDecoder::~TextDecoder() = default;

// A mismatch counts as valid although no converter is opened for it: it is reported by Feed() or
// Finish() as ill-formed at offset 0.
bool TextDecoder::valid() const {
  return form_ != Form::kOther || mismatch_ || converter_ != nullptr;
}

// The first failure is kept, and later calls to Feed() and Finish() return it without reading on.
DecodeStatus TextDecoder::Fail(DecodeStatus::Code code, std::uint64_t offset) {
  failed_ = {code, offset};
  return failed_;
}

DecodeStatus TextDecoder::Feed(std::string_view bytes, std::string& out) {
  if (!failed_.ok()) return failed_;
  if (mismatch_) return Fail(DecodeStatus::Code::kIllFormed, 0);
  if (form_ == Form::kUtf8) {
    out.append(bytes);
    return {};
  }
  std::string_view in = bytes;
  if (!pending_.empty()) {
    scratch_.assign(pending_);
    scratch_.append(bytes);
    in = scratch_;
  }
  // The system's converter sees the text up to a NUL byte only: in every
  // encoding it reads here, byte 0 is the NUL character and nothing else.
  std::size_t nul = std::string_view::npos;
  if (form_ == Form::kOther) {
    if (const void* zero = std::memchr(in.data(), 0, in.size())) {
      nul = static_cast<std::size_t>(static_cast<const char*>(zero) - in.data());
      in = in.substr(0, nul);
    }
  }
  std::size_t left = 0;
  std::size_t at = 0;
  const DecodeStatus::Code code = form_ != Form::kOther   ? ConvertUtf(in, out, left, at)
                                  : jis_ != JisSet::kNone ? ConvertJis(in, out, left, at)
                                                          : Convert(in, out, left, at);
  if (code != DecodeStatus::Code::kOk) return Fail(code, offset_ + at);
  if (nul != std::string_view::npos) {
    if (left != 0) return Fail(DecodeStatus::Code::kIllFormed, offset_ + nul - left);
    return Fail(DecodeStatus::Code::kNulByte, offset_ + nul);
  }
  const std::size_t used = in.size() - left;
  pending_.assign(in.substr(used));
  offset_ += used;
  return {};
}

DecodeStatus TextDecoder::Finish() {
  if (!failed_.ok()) return failed_;
  // Needed here too, for a text that ends without Feed() having been called.
  if (mismatch_) return Fail(DecodeStatus::Code::kIllFormed, 0);
  // Bytes still pending are a character that the text's end cut off; `offset_` is where it starts.
  if (!pending_.empty()) return Fail(DecodeStatus::Code::kIllFormed, offset_);
  return {};
}

// UTF-16 and UTF-32, read here on every system: Windows' converter knows
// neither.
DecodeStatus::Code TextDecoder::ConvertUtf(std::string_view in, std::string& out, std::size_t& left,
                                           std::size_t& at) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const bool wide = form_ == Form::kUtf32LE || form_ == Form::kUtf32BE;
  const bool little = form_ == Form::kUtf16LE || form_ == Form::kUtf32LE;
  const std::size_t unit = wide ? 4 : 2;
  auto read = [&](std::size_t i) -> char32_t {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(p[i + k]); };
    if (wide) {
      return little ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24
                    : b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    }
    return little ? b(0) | b(1) << 8 : b(0) << 8 | b(1);
  };

  std::size_t used = out.size();
  out.resize(used + n * 2 + 4);  // UTF-8 takes at most 3 bytes for 2, 4 for 4
  char* w = out.data() + used;
  std::size_t i = 0;
  if (skip_mark_ && n >= unit) {
    skip_mark_ = false;
    i = unit;
  }
  auto stop = [&](DecodeStatus::Code code) {
    at = i;
    out.resize(static_cast<std::size_t>(w - out.data()));
    return code;
  };
  while (i + unit <= n) {
    char32_t cp = read(i);
    std::size_t len = unit;
    if (!wide && cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 4 > n) break;  // the pair's other half comes with the next piece
      const char32_t low = read(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return stop(DecodeStatus::Code::kIllFormed);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      len = 4;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return stop(DecodeStatus::Code::kIllFormed);
    }
    if (cp == 0) return stop(DecodeStatus::Code::kNulByte);
    w = EncodeUtf8(cp, w);
    i += len;
  }
  left = n - i;
  out.resize(static_cast<std::size_t>(w - out.data()));
  return DecodeStatus::Code::kOk;
}

}  // namespace vestorn
