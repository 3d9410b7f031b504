// Reading a text in the encoding it declares: how the encoding is told from
// the text's first bytes, and the decoder that turns it into UTF-8 a piece at
// a time. UTF-16 and UTF-32 are read here; other encodings by the system's
// converter (csv_encoding.cpp, csv_encoding_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vestorn {

// How a text is encoded, told as an XML parser tells it: a byte-order mark,
// else the bytes of "<?xml" in UTF-16 or UTF-32, else the `encoding` of the
// XML declaration, else UTF-8.
struct TextEncoding {
  enum class Form : std::uint8_t { kUtf8, kUtf16LE, kUtf16BE, kUtf32LE, kUtf32BE, kOther };
  Form form = Form::kUtf8;
  std::string name = "UTF-8";  // as the file names it, or as the mark tells it
  bool mark = false;           // a byte-order mark of a UTF-16 or UTF-32 form leads
  bool mismatch = false;       // a UTF-16 or UTF-32 name on text that is neither
};

// How many first bytes TellEncoding() looks at, at most.
constexpr std::size_t kEncodingProbe = 1024;
// The encoding of a text from its first bytes (all of them when it is
// shorter than kEncodingProbe).
TextEncoding TellEncoding(std::string_view head);

struct DecodeStatus {
  enum class Code : std::uint8_t { kOk, kIllFormed, kNulByte };
  Code code = Code::kOk;
  std::uint64_t offset = 0;  // in the bytes fed, counted from the first
  bool ok() const { return code == Code::kOk; }
};

// A text in `encoding` turned into UTF-8 a piece at a time: the pieces may be
// cut anywhere, a character split between two of them included, and the
// result is that of the whole text at once. A leading byte-order mark is
// dropped; a NUL character is refused as well as bytes the encoding does not
// allow. UTF-16, UTF-32 and ISO-2022-JP's escape sequences are read here, the
// same on every system; the rest by the system's converter, which reads
// Shift_JIS as code page 932 and EUC-JP in its Windows form, as browsers do,
// since such files nearly always hold Windows' extra characters.
class TextDecoder {
 public:
  explicit TextDecoder(const TextEncoding& encoding);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // False when the system knows no such encoding.
  bool valid() const;
  // Appends the UTF-8 text of `bytes` to `out`. After a failure the decoder
  // stays failed.
  DecodeStatus Feed(std::string_view bytes, std::string& out);
  // Reports a character cut short by the end of the text.
  DecodeStatus Finish();
  // The most UTF-8 bytes that `n` input bytes give.
  static constexpr std::size_t MaxOutput(std::size_t n) { return 3 * n + 32; }

 private:
  struct Converter;  // the platform's
  struct CloseConverter {
    void operator()(Converter* converter) const;
  };
  // The platform's part: converts `in` whole but for a character its end
  // cuts, whose length goes to `left`, and appends it to `out`; on a fault,
  // the text before it is appended and the fault's index in `in` goes to
  // `bad`.
  bool OpenConverter(const std::string& name);
  // The converter of ISO-2022-JP's JIS X 0208 pairs, written as EUC-JP's.
  bool OpenJisX0208();
  DecodeStatus::Code Convert(std::string_view in, std::string& out, std::size_t& left,
                             std::size_t& bad);
  DecodeStatus::Code ConvertUtf(std::string_view in, std::string& out, std::size_t& left,
                                std::size_t& bad);
  // ISO-2022-JP (iso_2022_jp.cpp): its JIS X 0208 pairs are read by
  // Convert(), the converter OpenJisX0208() opens.
  DecodeStatus::Code ConvertJis(std::string_view in, std::string& out, std::size_t& left,
                                std::size_t& bad);
  DecodeStatus Fail(DecodeStatus::Code code, std::uint64_t offset);

  // ISO-2022-JP's character sets, each chosen by an escape sequence.
  enum class JisSet : std::uint8_t { kNone, kAscii, kRoman, kKatakana, kKanji };

  TextEncoding::Form form_;
  bool mismatch_;
  bool skip_mark_;
  std::unique_ptr<Converter, CloseConverter> converter_;
  std::string pending_;       // the start of a character cut by a piece's end
  std::string scratch_;       // pending_ and the next piece
  std::uint64_t offset_ = 0;  // input offset of pending_'s first byte
  DecodeStatus failed_;

  // ISO-2022-JP: the set in use, kept from piece to piece (kNone for any
  // other encoding), and a run of its JIS X 0208 pairs as EUC-JP's.
  JisSet jis_ = JisSet::kNone;
  std::string kanji_;
};

// The UTF-8 text of `bytes` written in `codeset`, into `utf8`; false when the
// set is unknown or the bytes are not well-formed in it.
bool DecodeCodeset(std::string_view bytes, const std::string& codeset, std::string& utf8);

}  // namespace vestorn
