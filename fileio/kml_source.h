// The one way into the engine: a KML text from a file, from standard input or
// out of a KMZ archive in either, read a piece at a time and prepared, its
// chunks handed to an Engine. The window and kml2csv both read through it.
//
// A source can be read again from its start: a file is read again, an
// archive inflated again, and standard input, which cannot be read twice, is
// kept in an unnamed scratch file while it is read the first time when that
// is asked for, or when it holds an archive. Memory stays bounded either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "kml_input.h"
#include "prepare.h"
#include "source_file.h"
#include "text_decoder.h"

namespace vestorn {

struct SourceStatus {
  enum class Code : unsigned char {
    kOk,
    kOpen,             // the input cannot be opened; `error` and `reason` say why
    kRead,             // reading it failed; `error` and `reason` say why
    kNoKml,            // an archive without a KML file
    kUnreadable,       // an archive damaged, encrypted or of a kind not read
    kUnsupported,      // an archive, and this build reads none
    kNotUtf8,          // the KML text is not UTF-8, from `offset` on
    kNulByte,          // the KML text holds a NUL byte at `offset`
    kUnknownEncoding,  // the KML text declares an `encoding` that this system cannot read
    kNotInEncoding,    // the KML text is not valid in its `encoding`, from `offset` on
  };
  Code code = Code::kOk;
  std::string message;       // English, whole but for the input's name
  int error = 0;             // kOpen, kRead: the errno value
  std::string reason;        // kOpen, kRead, kUnreadable: the system's or the library's words
  std::uint64_t offset = 0;  // kNotUtf8, kNulByte, kNotInEncoding: the byte offset in the KML text
  std::string encoding;      // kUnknownEncoding, kNotInEncoding: as the text names it

  bool ok() const { return code == Code::kOk; }
};

class KmlSource;

// A text read at any offset from any thread beside others, which a reading
// can be told to read through (an archive's text inflated ahead).
class TextAt {
 public:
  virtual SourceStatus ReadAt(std::uint64_t offset, char* data, std::size_t size,
                              std::size_t& got) const = 0;

 protected:
  ~TextAt() = default;
};

// One reading of the KML text from its start, in UTF-8: a text in another
// encoding is converted as it is read. Its encoding is told once, from its
// first bytes (TellEncoding); a UTF-8 text is handed on as it is read, and
// checked by the preparation.
class KmlReader {
 public:
  // Up to `size` bytes of the KML text in UTF-8; `got` is 0 at its end. A
  // fault in the text is returned once the text before it has been read;
  // its offset is in the KML text as read, before conversion.
  SourceStatus Read(char* data, std::size_t size, std::size_t& got);
  // Bytes taken from the input so far: the archive's, not the inflated ones.
  std::uint64_t source_bytes() const { return input_.source_bytes(); }
  // The text's encoding, told from its first bytes.
  const TextEncoding& encoding() const { return encoding_; }
  // Whether the text is the input's own bytes, UTF-8 and not in an archive
  // (or read through a TextAt): then ReadAt() reads any of them, where the
  // input is a regular file.
  bool reads_at() const;
  // Whether the text is an archive's in UTF-8 whose size inflated the
  // archive tells: `size` then.
  bool inflated_size(std::uint64_t& size) const;
  // From here on ReadAt() reads through `text`, null again for the input's
  // own bytes; set while no other thread reads.
  void ReadThrough(const TextAt* text) { through_ = text; }
  // Up to `size` bytes of the text from byte `offset` on, independently of
  // Read(), from any thread beside other such readings; `got` is 0 past the
  // end.
  SourceStatus ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const;

 private:
  friend class KmlSource;
  // `input_size`, given where the input can seek, tells its size: an archive is
  // then read through its central directory.
  KmlReader(
      const std::function<ReadStatus(std::uint64_t, char*, std::size_t, std::size_t&)>& read_at,
      const std::function<ReadStatus(std::uint64_t&)>& input_size, const EntryChoice& wanted);
  // Reads the first bytes and tells the encoding.
  SourceStatus Start();
  // The KML text's own bytes, the first ones included.
  SourceStatus ReadBytes(char* data, std::size_t size, std::size_t& got);
  SourceStatus ReadInput(char* data, std::size_t size, std::size_t& got);
  // As many bytes as there are up to `size`: the same pieces at every reading.
  SourceStatus ReadFull(char* data, std::size_t size, std::size_t& got);
  SourceStatus Decoded(char* data, std::size_t size, std::size_t& got);
  SourceStatus Fault(const DecodeStatus& status) const;

  std::uint64_t offset_ = 0;  // in the input
  KmlInput input_;
  std::function<ReadStatus(std::uint64_t, char*, std::size_t, std::size_t&)> read_at_;
  TextEncoding encoding_;
  std::string head_;  // the first bytes, still to be handed out
  std::size_t head_used_ = 0;
  std::unique_ptr<TextDecoder> decoder_;  // for a text not in UTF-8
  std::string raw_;                       // a piece of such a text
  std::string decoded_;                   // its conversion, still to be handed out
  std::size_t decoded_used_ = 0;
  SourceStatus fault_;  // returned once decoded_ is handed out
  bool ended_ = false;
  const TextAt* through_ = nullptr;
};

class KmlSource {
 public:
  KmlSource();
  ~KmlSource();
  KmlSource(const KmlSource&) = delete;
  KmlSource& operator=(const KmlSource&) = delete;

  // Opens `path` ("-" is standard input) and tells an archive by its first
  // bytes, whatever its name; an archive is opened up to its main KML.
  // `keep_input` keeps standard input for reading again; an archive in it is
  // kept anyway, to be read through its central directory as a file is.
  SourceStatus Open(const std::string& path, bool keep_input = false);
  // Opens the entry of `archive`'s archive that `wanted` chooses, as another
  // KML text of the same input, read through the same file.
  SourceStatus OpenEntry(const KmlSource& archive, EntryChoice wanted);

  // A regular file, and its size (0 for anything else: a hint for progress).
  bool regular() const;
  std::uint64_t size() const;
  bool archive() const;
  // The main KML's name in an archive; empty otherwise.
  const std::string& entry() const;
  // "doc.kml: WHAT" in an archive, "WHAT" otherwise.
  std::string InText(const std::string& what) const;

  // The first reading, as Open() started it.
  KmlReader& reader() { return *first_; }
  // Whether the text can be read again: a regular file, or a kept input.
  bool can_read_again() const;
  // A new reading from the start, independent of the others; null with
  // `status` set when the input cannot be read again or fails to open.
  std::unique_ptr<KmlReader> ReadAgain(SourceStatus& status);

  // The offsets in the KML text as read of the bytes at `at` (ascending) in
  // the text as converted to UTF-8, found by reading it again; `at` itself
  // for a UTF-8 text, or when the input cannot be read again.
  std::vector<std::uint64_t> OffsetsBeforeConversion(const std::vector<std::uint64_t>& at);
  // The byte offsets in the input's KML text of positions `at` (ascending) in
  // its text as prepared in `letter_case`, found by reading it again from its
  // start, for messages; standard input from a pipe, which is not kept, gives
  // the positions in the prepared text instead. One offset for each of `at`.
  std::vector<std::uint64_t> InputOffsets(const std::vector<std::uint64_t>& at,
                                          LetterCase letter_case);

 private:
  struct Input;
  std::unique_ptr<KmlReader> NewReader();
  std::shared_ptr<Input> input_;
  EntryChoice wanted_;  // the entry opened, where not the main KML
  std::unique_ptr<KmlReader> first_;
};

}  // namespace vestorn
