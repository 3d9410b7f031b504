// ISO-2022-JP, read the same on every system: the escape sequences, the
// one-byte sets and the rows for private use here, the JIS X 0208 pairs by a
// converter of the system's that both systems read alike (OpenJisX0208).
// glibc's own ISO-2022-JP let escape sequences it does not know through as
// text, and Windows' page cannot be read strictly.
#include <algorithm>
#include <iterator>

#include "text_decoder.h"
#include "utf8.h"

namespace vestorn {

// ESC ( B ASCII, ESC ( J JIS X 0201 Roman, ESC ( I its half-width katakana,
// ESC $ @ and ESC $ B JIS X 0208, whose pairs are read strictly as EUC-JP's
// but for rows 85 to 94, for private use, which are U+E000 to U+E3AB as
// Windows reads them; any other escape sequence is a fault. Control characters are themselves in
// every set. An escape sequence or a pair cut by the end is left for the
// next piece and the set in use kept, so that any cut gives the text of the
// whole.
DecodeStatus::Code TextDecoder::ConvertJis(std::string_view in, std::string& out, std::size_t& left,
                                           std::size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  left = 0;
  // JIS X 0208 pairs are gathered, as EUC-JP, into runs read at once; a
  // run's pairs lie side by side in `in` from `run`, two bytes each as in
  // EUC-JP, so that a fault's place in the run is its place there.
  std::size_t run = 0;
  kanji_.clear();
  auto flush = [&] {
    if (kanji_.empty()) return true;
    std::size_t cut = 0, at = 0;
    const DecodeStatus::Code code = Convert(kanji_, out, cut, at);
    const std::size_t size = kanji_.size();
    kanji_.clear();
    if (code == DecodeStatus::Code::kOk && cut == 0) return true;
    if (code == DecodeStatus::Code::kOk) at = size - cut;
    bad = run + at - at % 2;  // the pair's first byte
    return false;
  };
  auto fault = [&](std::size_t at) {
    if (flush()) bad = at;
    return DecodeStatus::Code::kIllFormed;
  };
  char utf8[4];
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b == 0x1B) {
      static constexpr struct {
        char second, third;
        JisSet set;
      } kEscapes[] = {{'(', 'B', JisSet::kAscii},
                      {'(', 'J', JisSet::kRoman},
                      {'(', 'I', JisSet::kKatakana},
                      {'$', '@', JisSet::kKanji},
                      {'$', 'B', JisSet::kKanji}};
      const std::string_view escape = in.substr(i, 3);
      const auto* known = std::find_if(std::begin(kEscapes), std::end(kEscapes), [&](auto& e) {
        const char whole[] = {'\x1B', e.second, e.third};
        return std::string_view(whole, 3).substr(0, escape.size()) == escape;
      });
      if (known == std::end(kEscapes)) return fault(i);
      if (escape.size() < 3) {
        left = n - i;
        break;
      }
      if (!flush()) return DecodeStatus::Code::kIllFormed;
      jis_ = known->set;
      i += 3;
      continue;
    }
    if (b >= 0x80) return fault(i);
    if (b < 0x21 || b == 0x7F) {
      if (!flush()) return DecodeStatus::Code::kIllFormed;
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (jis_ == JisSet::kKanji) {
      if (i + 1 == n) {
        left = 1;
        break;
      }
      if (p[i + 1] < 0x21 || p[i + 1] > 0x7E) return fault(i);
      if (b >= 0x75) {
        if (!flush()) return DecodeStatus::Code::kIllFormed;
        out.append(utf8, EncodeUtf8(0xE000 + (b - 0x75) * 94 + (p[i + 1] - 0x21), utf8));
        i += 2;
        continue;
      }
      if (kanji_.empty()) run = i;
      kanji_ += static_cast<char>(b | 0x80);
      kanji_ += static_cast<char>(p[i + 1] | 0x80);
      i += 2;
      continue;
    }
    if (jis_ == JisSet::kKatakana) {
      if (b > 0x5F) return fault(i);
      out.append(utf8, EncodeUtf8(0xFF61 + (b - 0x21), utf8));
    } else if (jis_ == JisSet::kRoman && (b == 0x5C || b == 0x7E)) {
      // The yen sign and the overline in place of backslash and tilde.
      out.append(utf8, EncodeUtf8(b == 0x5C ? 0xA5 : 0x203E, utf8));
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  return flush() ? DecodeStatus::Code::kOk : DecodeStatus::Code::kIllFormed;
}

}  // namespace vestorn
