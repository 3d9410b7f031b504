// Fuzz target over the text decoders, the telling of a text's encoding and
// the CSV's encoder. The input's first byte chooses what is read and how; the
// rest is the text. For any input bytes:
//
//  - a text in Shift_JIS, EUC-JP, ISO-2022-JP, GB2312, EUC-KR, windows-1252,
//    UTF-16 or UTF-32 (either byte order, with or without a mark), or in the
//    encoding told from its first bytes, decoded in pieces of sizes drawn from
//    the input, and a byte at a time, gives the text and the fault (its kind
//    and byte offset) of the whole at once; a failed decoder stays failed; no
//    piece gives more than TextDecoder::MaxOutput of its size;
//  - the text is well-formed UTF-8 without NUL; from ISO-2022-JP, without
//    ESC, as its escape sequences choose sets and are no text;
//  - the bytes before a fault's offset decode without fault to the text given
//    before it; those up to a NUL character's end give the same fault;
//  - UTF-16 and UTF-32 decode as the plain decoder written here does, and a
//    text of code points the input gives, written in either form with or
//    without a mark, decodes to those code points;
//  - the encoding told from a text's first bytes is the one told from as many
//    of them as a reading takes before it stops (at "?>", or at the fifth byte
//    of a text that starts no declaration); a mark told is one unit, and the
//    text after it decodes as the same form without one;
//  - the CSV's encoder writes a text cut at any character boundaries as it
//    writes the whole, one '?' for each character its set lacks, and what it
//    writes reads back in its set as as many characters.
//
// A broken invariant aborts with a message on standard error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "csv_encoding.h"
#include "piece_sizes.h"
#include "text_decoder.h"

namespace {

using vestorn::DecodeStatus;
using vestorn::TextDecoder;
using vestorn::TextEncoding;
using Form = TextEncoding::Form;
using vestorn::fuzz::PieceSizes;

void Check(bool ok, const char* what) {
  if (!ok) vestorn::fuzz::Fail("fuzz_text_decoder", what);
}

bool Same(const DecodeStatus& a, const DecodeStatus& b) {
  return a.code == b.code && a.offset == b.offset;
}

bool Same(const TextEncoding& a, const TextEncoding& b) {
  return a.form == b.form && a.name == b.name && a.mark == b.mark && a.mismatch == b.mismatch;
}

struct Decoded {
  std::string text;
  DecodeStatus status;
  bool operator==(const Decoded& other) const {
    return text == other.text && Same(status, other.status);
  }
};

// Decodes `bytes` in pieces of `sizes` (whole, where null).
Decoded Decode(const TextEncoding& encoding, std::string_view bytes, PieceSizes* sizes) {
  TextDecoder decoder(encoding);
  Decoded out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = sizes ? std::min(sizes->Next(), bytes.size() - at) : bytes.size();
    const std::size_t before = out.text.size();
    out.status = decoder.Feed(bytes.substr(at, n), out.text);
    Check(out.text.size() - before <= TextDecoder::MaxOutput(n),
          "a piece gave more than MaxOutput of its size");
    at += n;
    if (!out.status.ok()) break;
  }
  if (out.status.ok()) out.status = decoder.Finish();
  if (!out.status.ok()) {
    std::string more;
    Check(Same(decoder.Feed("a", more), out.status) && more.empty(),
          "a failed decoder took more text");
    Check(Same(decoder.Finish(), out.status), "a failed decoder's Finish changed its fault");
  }
  return out;
}

// Well-formed UTF-8 without NUL, read without the project's codec.
bool WellFormed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t cp, least;
    if (b < 0x80) {
      length = 1, cp = b, least = 1;  // NUL is refused
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Wide(Form form) {
  return form == Form::kUtf32LE || form == Form::kUtf32BE;
}
bool Little(Form form) {
  return form == Form::kUtf16LE || form == Form::kUtf32LE;
}

// UTF-16 or UTF-32 read plainly: the units first, then the code points; a
// mark is the first unit, passed over; a fault is told at its unit's first
// byte, a pair's at its high half's, a unit cut by the end at its first byte.
Decoded PlainUtf(Form form, bool mark, std::string_view bytes) {
  const std::size_t unit = Wide(form) ? 4 : 2;
  std::vector<char32_t> units;
  for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
    char32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[at + (Little(form) ? unit - 1 - k : k)]);
      value = value << 8 | byte;
    }
    units.push_back(value);
  }
  Decoded out;
  std::size_t k = mark && !units.empty() ? 1 : 0;
  const auto fault = [&](DecodeStatus::Code code, std::size_t index) {
    out.status = {code, index * unit};
    return out;
  };
  for (; k < units.size(); ++k) {
    char32_t cp = units[k];
    if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
      // A high half without its low one, whether another unit or the end follows.
      if (k + 1 == units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) {
        return fault(DecodeStatus::Code::kIllFormed, k);
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      AppendUtf8(cp, out.text);
      ++k;
      continue;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return fault(DecodeStatus::Code::kIllFormed, k);
    }
    if (cp == 0) return fault(DecodeStatus::Code::kNulByte, k);
    AppendUtf8(cp, out.text);
  }
  if (bytes.size() % unit != 0) return fault(DecodeStatus::Code::kIllFormed, units.size());
  return out;
}

// Code points from the input: a byte below 0x80 is one, below 0xC0 it and the
// next make one of the Basic Multilingual Plane, else three bytes make any.
// Surrogates and NUL are moved aside.
std::vector<char32_t> CodePoints(std::string_view bytes) {
  std::vector<char32_t> out;
  const auto byte = [&](std::size_t i) {
    return i < bytes.size() ? static_cast<char32_t>(static_cast<unsigned char>(bytes[i])) : 0u;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const char32_t b = byte(i);
    char32_t cp;
    if (b < 0x80) {
      cp = b, i += 1;
    } else if (b < 0xC0) {
      cp = (b & 0x3F) << 8 | byte(i + 1), i += 2;
    } else {
      cp = ((b & 0x3F) << 16 | byte(i + 1) << 8 | byte(i + 2)) % 0x110000, i += 3;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
    if (cp == 0) cp = 'x';  // (so that no UTF-16LE mark reads as UTF-32LE's)
    out.push_back(cp);
  }
  return out;
}

std::string Written(Form form, const std::vector<char32_t>& cps) {
  std::string out;
  const auto put = [&](char32_t unit, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
      const std::size_t shift = 8 * (Little(form) ? k : size - 1 - k);
      out += static_cast<char>(unit >> shift & 0xFF);
    }
  };
  for (const char32_t cp : cps) {
    if (Wide(form)) {
      put(cp, 4);
    } else if (cp < 0x10000) {
      put(cp, 2);
    } else {
      put(0xD800 + ((cp - 0x10000) >> 10), 2);
      put(0xDC00 + ((cp - 0x10000) & 0x3FF), 2);
    }
  }
  return out;
}

// What a reading gives TellEncoding when its input comes a byte at a time:
// it stops once "?>" is seen, or at the fifth byte unless those start
// "<?xml", or at kEncodingProbe bytes.
std::string_view FirstRead(std::string_view text) {
  std::size_t have = 0;
  while (have < std::min(text.size(), vestorn::kEncodingProbe)) {
    ++have;
    const std::string_view seen = text.substr(0, have);
    if (seen.find("?>") != std::string_view::npos) break;
    if (have >= 5 && seen.substr(0, 5) != "<?xml") break;
  }
  return text.substr(0, have);
}

// The decoder's invariants over `bytes` in `encoding`.
void CheckDecoding(const TextEncoding& encoding, std::string_view bytes) {
  if (!TextDecoder(encoding).valid()) return;  // unknown here
  const Decoded whole = Decode(encoding, bytes, nullptr);
  PieceSizes sizes(bytes, 1);
  Check(Decode(encoding, bytes, &sizes) == whole, "pieces decode apart from the whole");
  if (bytes.size() <= 4096) {
    // A byte at a time, as the offsets before conversion are found.
    TextDecoder decoder(encoding);
    Decoded bytewise;
    for (std::size_t at = 0; at < bytes.size() && bytewise.status.ok(); ++at) {
      bytewise.status = decoder.Feed(bytes.substr(at, 1), bytewise.text);
    }
    if (bytewise.status.ok()) bytewise.status = decoder.Finish();
    Check(bytewise == whole, "a byte at a time decodes apart from the whole");
  }
  Check(WellFormed(whole.text), "decoded text: not well-formed UTF-8, or a NUL");
  // ISO-2022-JP's escape sequences choose sets; none is text.
  std::string name = encoding.name;
  for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  const bool jis = name == "ISO-2022-JP" || name == "CSISO2022JP" || name == "ISO2022JP";
  Check(!jis || whole.text.find('\x1B') == std::string::npos,
        "an ISO-2022-JP escape sequence came out as text");
  if (encoding.mismatch) {
    Check(whole.status.code == DecodeStatus::Code::kIllFormed && whole.status.offset == 0 &&
              whole.text.empty(),
          "a text that is no UTF-16 or UTF-32 calling itself so decoded");
    return;
  }
  if (whole.status.ok()) return;
  Check(whole.status.offset < bytes.size(), "a fault's offset beyond the text");
  const auto at = static_cast<std::size_t>(whole.status.offset);
  const Decoded before = Decode(encoding, bytes.substr(0, at), nullptr);
  Check(before.status.ok(), "the bytes before a fault do not decode");
  Check(before.text == whole.text, "the text before a fault is not that of the bytes before it");
  if (whole.status.code == DecodeStatus::Code::kNulByte) {
    const std::size_t unit = encoding.form == Form::kOther ? 1 : Wide(encoding.form) ? 4 : 2;
    Check(Decode(encoding, bytes.substr(0, at + unit), nullptr) == whole,
          "the bytes up to a NUL tell another fault");
  }
}

void CheckUtf(Form form, bool mark, std::string_view bytes) {
  static const char* const kNames[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
  const TextEncoding encoding{form, kNames[static_cast<int>(form)], mark, false};
  CheckDecoding(encoding, bytes);
  Check(Decode(encoding, bytes, nullptr) == PlainUtf(form, mark, bytes),
        "UTF-16 or UTF-32 decoded apart from the plain reading");
}

// A text of the input's code points in each form, with a mark or without.
void CheckWritten(std::string_view rest) {
  if (rest.empty()) return;
  const auto choice = static_cast<unsigned char>(rest[0]);
  const Form form = static_cast<Form>(1 + choice % 4);
  const bool mark = choice & 4;
  const std::vector<char32_t> cps = CodePoints(rest.substr(1));
  std::string expected;
  for (const char32_t cp : cps) AppendUtf8(cp, expected);
  std::vector<char32_t> marked = cps;
  if (mark) marked.insert(marked.begin(), 0xFEFF);
  const std::string bytes = Written(form, marked);
  CheckUtf(form, mark, bytes);
  Check(Decode({form, "UTF", mark, false}, bytes, nullptr) == Decoded{expected, {}},
        "a written UTF-16 or UTF-32 text decoded to other code points");
  // A mark tells its form, whatever follows it.
  if (mark) {
    const TextEncoding told = vestorn::TellEncoding(bytes);
    Check(told.mark && told.form == form, "a mark told another form");
  }
}

// The encoding told from the text's first bytes, and the text read in it.
void CheckTold(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, vestorn::kEncodingProbe);
  const TextEncoding told = vestorn::TellEncoding(head);
  Check(Same(vestorn::TellEncoding(FirstRead(bytes)), told),
        "the first read tells another encoding than the first bytes");
  if (told.form == Form::kUtf8) return;
  if (told.form == Form::kOther) {
    Check(!told.name.empty() && head.find(told.name) != std::string_view::npos,
          "a declared encoding that the declaration does not name");
    CheckDecoding(told, bytes);
    return;
  }
  CheckUtf(told.form, told.mark, bytes);
  const std::size_t unit = Wide(told.form) ? 4 : 2;
  if (told.mark) {
    // The text after the mark, read without it.
    const Decoded marked = Decode(told, bytes, nullptr);
    Decoded after = Decode({told.form, told.name, false, false}, bytes.substr(unit), nullptr);
    if (!after.status.ok()) after.status.offset += unit;
    Check(marked == after, "the text after a mark decodes apart from the marked text");
  } else {
    // "<?" told it.
    Check(Decode(told, bytes, nullptr).text.starts_with("<"),
          "a form told by '<' gave a text not starting with it");
  }
}

// The CSV's encoder over a text cut at character boundaries.
void CheckEncoder(std::string_view rest) {
  if (rest.empty()) return;
  static const char* const kSets[] = {"Shift_JIS", "EUC-JP",      "ISO-8859-1", "windows-1252",
                                      "GB18030",   "ISO-8859-15", "KOI8-R"};
  const std::string codeset =
      vestorn::CodesetNamed(kSets[static_cast<unsigned char>(rest[0]) % std::size(kSets)]);
  if (codeset.empty()) return;
  rest.remove_prefix(1);
  std::string text;
  std::vector<std::size_t> starts;  // of each character
  if (WellFormed(rest)) {
    text.assign(rest);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
  } else {
    for (const char32_t cp : CodePoints(rest)) {
      starts.push_back(text.size());
      AppendUtf8(cp, text);
    }
  }
  vestorn::CsvEncoder whole(codeset);
  if (!whole.valid()) return;
  std::string written;
  whole.Encode(text, written);

  // The same text in pieces, each of whole characters.
  vestorn::CsvEncoder pieces(codeset);
  std::string in_pieces;
  PieceSizes sizes(rest, 3);
  for (std::size_t k = 0; k < starts.size();) {
    const std::size_t next = std::min(starts.size(), k + sizes.Next());
    const std::size_t from = starts[k];
    const std::size_t to = next < starts.size() ? starts[next] : text.size();
    pieces.Encode(std::string_view(text).substr(from, to - from), in_pieces);
    k = next;
  }
  Check(in_pieces == written && pieces.replaced() == whole.replaced(),
        "the CSV's encoder wrote a text in pieces apart from the whole");

  // Each character it lacks is one '?', a byte no character of these sets
  // holds otherwise.
  const auto marks = [](std::string_view s) {
    return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '?'));
  };
  Check(marks(written) == marks(text) + whole.replaced(),
        "not one '?' for each character the set lacks");
  Check(whole.replaced() <= starts.size(), "more characters replaced than the text holds");

  // What it wrote is text of its set, a character for each one written.
  std::string read;
  if (whole.utf8()) return;
  Check(vestorn::DecodeCodeset(written, codeset, read),
        "what the encoder wrote does not read back");
  std::size_t characters = 0;
  for (const char c : read) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  Check(characters == starts.size(), "what the encoder wrote reads back as other characters");
}

struct Choice {
  const char* name;
  Form form;
  bool mark;
  bool mismatch;
};

constexpr Choice kEncodings[] = {
    {"Shift_JIS", Form::kOther, false, false},   {"EUC-JP", Form::kOther, false, false},
    {"ISO-2022-JP", Form::kOther, false, false}, {"GB2312", Form::kOther, false, false},
    {"EUC-KR", Form::kOther, false, false},      {"windows-1252", Form::kOther, false, false},
    {"UTF-16", Form::kOther, false, true},       {"UTF-16LE", Form::kUtf16LE, false, false},
    {"UTF-16BE", Form::kUtf16BE, false, false},  {"UTF-32LE", Form::kUtf32LE, false, false},
    {"UTF-32BE", Form::kUtf32BE, false, false},  {"UTF-16LE", Form::kUtf16LE, true, false},
    {"UTF-16BE", Form::kUtf16BE, true, false},   {"UTF-32LE", Form::kUtf32LE, true, false},
    {"UTF-32BE", Form::kUtf32BE, true, false},
};
constexpr std::size_t kChoices = std::size(kEncodings) + 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::size_t choice = bytes[0] % kChoices;
  if (choice < std::size(kEncodings)) {
    const Choice& c = kEncodings[choice];
    if (c.form == Form::kOther) {
      CheckDecoding({c.form, c.name, c.mark, c.mismatch}, rest);
    } else {
      CheckUtf(c.form, c.mark, rest);
    }
  } else if (choice == std::size(kEncodings)) {
    CheckTold(rest);
  } else if (choice == std::size(kEncodings) + 1) {
    CheckWritten(rest);
  } else {
    CheckEncoder(rest);
  }
  return 0;
}
