// The character sets on POSIX, with iconv: the CSV's, and a text's read in
// the encoding it declares.
#include "csv_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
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
  // glibc's converters pass over the language tags U+E0000 to U+E007F where
  // the set lacks them, as Unicode allows, writing nothing: this set's do.
  bool drops_tags;
  ~Converter() { iconv_close(cd); }
};

namespace {

// Where the first language tag starts in `utf8`: F3 A0 80 or F3 A0 81.
std::size_t FindTag(std::string_view utf8) {
  for (std::size_t at = utf8.find("\xF3\xA0"); at != std::string_view::npos;
       at = utf8.find("\xF3\xA0", at + 1)) {
    if (at + 2 < utf8.size() && (utf8[at + 2] == '\x80' || utf8[at + 2] == '\x81')) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string OutputCodeset() {
  const std::string codeset = nl_langinfo(CODESET);
  // The C locale's ASCII is no choice of the user's: write UTF-8.
  if (codeset == "ANSI_X3.4-1968" || codeset.empty()) return "UTF-8";
  return codeset;
}

CsvEncoder::CsvEncoder(const std::string& codeset) : utf8_(IsUtf8Name(codeset)) {
  if (utf8_) return;
  const iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  converter_.reset(new Converter{cd, false});
  // U+E0001 LANGUAGE TAG alone: nothing written, and no fault either.
  std::string probe;
  Encode("\xF3\xA0\x80\x81", probe);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  converter_->drops_tags = probe.empty() && replaced_ == 0;
  replaced_ = 0;
}

CsvEncoder::~CsvEncoder() = default;

void CsvEncoder::Encode(std::string_view utf8, std::string& out) {
  if (utf8_) {
    out.append(utf8);
    return;
  }
  const auto encode = [this, &out](std::string_view text) {
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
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
  };
  // Each language tag is written as '?', as every other character the set
  // lacks is, and as Windows writes it.
  if (converter_->drops_tags) {
    for (std::size_t tag = FindTag(utf8); tag != std::string_view::npos; tag = FindTag(utf8)) {
      encode(utf8.substr(0, tag));
      out += '?';
      ++replaced_;
      utf8.remove_prefix(std::min(utf8.size(), tag + 4));
    }
  }
  encode(utf8);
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
  std::string name;  // iconv's
  bool stateful;
  // An ISO-2022 set, in which an escape byte begins a designation and is
  // no text: glibc gives one that begins none as text.
  bool escapes = false;
  ~Converter() { iconv_close(cd); }
};

namespace {

// Whether the set `name` keeps a state from character to character (UTF-7,
// ISO-2022's sets, EBCDIC's double-byte sets): its encoder then ends a text
// left in another state than its first with a sequence back to it, after one
// of these characters at the least. A set iconv cannot write counts as one.
bool Stateful(const std::string& name) {
  const iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return true;
  bool stateful = false;
  // é, あ, 가, 中, Я
  for (const std::string_view probe :
       {"\xC3\xA9", "\xE3\x81\x82", "\xEA\xB0\x80", "\xE4\xB8\xAD", "\xD0\xAF"}) {
    char bytes[64];
    char* src = const_cast<char*>(probe.data());
    std::size_t src_left = probe.size();
    char* dst = bytes;
    std::size_t dst_left = sizeof bytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) continue;
    const char* const written = dst;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    stateful = stateful || dst != written;
  }
  iconv_close(cd);
  return stateful;
}

// Where the character that iconv refused starts in `in`, which it read as
// `text` before it stopped at `stopped`. Some of glibc's converters stop
// only after the bad character (CP949 after A2 E8), so a fresh converter
// reads `in` again, whole up to a little before `stopped` and then a byte
// more at a time: the read that fails starts with the bad character, which
// stands where the text before it is `text`, else (the fresh reading finds
// no fault there) `stopped` does. Only in a set without states does a fresh
// converter read from a character's start as the first does.
std::size_t FaultStart(const std::string& name, std::string_view in, std::size_t stopped,
                       std::string_view text) {
  const iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return stopped;
  // More bytes than any character takes: a fault before `stopped - kSlack`
  // is not the one iconv stopped at.
  constexpr std::size_t kSlack = 16;
  std::string again(TextDecoder::MaxOutput(in.size()), '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = again.data();
  std::size_t dst_left = again.size();
  std::size_t found = stopped;
  for (std::size_t end = stopped > kSlack ? stopped - kSlack : 0; end <= in.size(); ++end) {
    const char* const from = src;
    const std::size_t written = again.size() - dst_left;
    std::size_t src_left = static_cast<std::size_t>(in.data() + end - src);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1) ||
        errno == EINVAL) {
      continue;  // whole, or up to a character cut by `end`
    }
    const auto start = static_cast<std::size_t>(from - in.data());
    if (start + kSlack > stopped && start <= stopped &&
        std::string_view(again.data(), written) == text) {
      found = start;
    }
    break;
  }
  iconv_close(cd);
  return found;
}

}  // namespace

void TextDecoder::CloseConverter::operator()(Converter* converter) const {
  delete converter;
}

bool TextDecoder::OpenConverter(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-8", IconvName(name).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const std::string iconv_name = IconvName(name);
  std::string upper = iconv_name;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  converter_.reset(
      new Converter{cd, iconv_name, Stateful(iconv_name), upper.find("2022") != std::string::npos});
  return true;
}

// glibc's EUC-JP, not the EUC-JP-MS that EUC-JP files are read in, reads
// JIS X 0208 as its own ISO-2022-JP and Windows' page 20932 do (the wave dash
// U+301C, no NEC row 13).
bool TextDecoder::OpenJisX0208() {
  const iconv_t cd = iconv_open("UTF-8", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  converter_.reset(new Converter{cd, "EUC-JP", false});
  return true;
}

// A set without states is read a piece at a time. A stateful set is read a
// byte more at a time: its characters need not start at a byte (UTF-7 packs
// their bits), and iconv finds a fault inside one read at another place than
// across reads, so that only so is it found at one place whatever the pieces.
DecodeStatus::Code TextDecoder::Convert(std::string_view in, std::string& out, std::size_t& left,
                                        std::size_t& bad) {
  char* src = const_cast<char*>(in.data());
  const char* const end = in.data() + in.size();
  // The end of the next read.
  const char* stop = converter_->stateful ? std::min<const char*>(src + 1, end) : end;
  const std::size_t first = out.size();
  std::size_t used = first;
  out.resize(used + MaxOutput(in.size()));
  DecodeStatus::Code code = DecodeStatus::Code::kOk;
  while (src < end) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t src_left = static_cast<std::size_t>(stop - src);
    const char* const from = src;
    const std::size_t given = used;
    const std::size_t rc = iconv(converter_->cd, &src, &src_left, &dst, &dst_left);
    used = static_cast<std::size_t>(dst - out.data());
    if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // An escape byte that begins no designation is a fault where the read
    // that gave it began, whatever follows it.
    if (converter_->escapes && std::memchr(out.data() + given, '\x1B', used - given) != nullptr) {
      code = DecodeStatus::Code::kIllFormed;
      bad = static_cast<std::size_t>(from - in.data());
      used = given;
      break;
    }
    if (rc == static_cast<std::size_t>(-1) && errno != EINVAL) {  // EILSEQ: bytes not allowed
      // In a stateful set, the read that failed starts the bad sequence: a
      // shift it may have taken in ("+" in UTF-7) opened it.
      // What that read gave is none of the text before the fault (an
      // ISO-2022 escape byte before one that begins no sequence, which
      // glibc gives as text).
      code = DecodeStatus::Code::kIllFormed;
      if (converter_->stateful) {
        bad = static_cast<std::size_t>(from - in.data());
        used = given;
      } else {
        bad = FaultStart(converter_->name, in, static_cast<std::size_t>(src - in.data()),
                         std::string_view(out).substr(first, used - first));
      }
      break;
    }
    // EINVAL: a character cut by the end of the read; at the piece's end, it
    // is kept for the next piece.
    if (stop == end) break;
    ++stop;
  }
  out.resize(used);
  left = static_cast<std::size_t>(end - src);
  return code;
}

}  // namespace vestorn
