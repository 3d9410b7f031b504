#include "Unit1.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "kml_input.h"
#include "native_path.h"
#include "prepare.h"
#include "read_file.h"

using namespace classlib;

TForm1* Form1 = nullptr;
String SourceFileName;
std::int64_t SourceLength = 0;

namespace {

// The most KML text the window takes out of an archive: one that inflates to
// more (a ZIP bomb) is refused before it fills the memory.
constexpr std::size_t kMaxArchiveText = std::size_t{1} << 30;

String Number(std::uint64_t value) {
  return Utf8ToString(std::to_string(value));
}

// A KML text prepared as its bytes come, through a buffer that stays in the
// cache, into a text of at most `limit` bytes (beyond, std::bad_alloc).
class Preparation {
 public:
  explicit Preparation(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}

  // Asks for room once, where the input's size is known.
  void Reserve(std::uint64_t input_size) {
    text_.reserve(vestorn::Preparer::MaxOutput(input_size));
    vestorn::PreferHugePages(text_);
  }
  // Prepares the next bytes, at most kReadPiece of them.
  void Feed(std::string_view bytes) {
    if (!status_.ok()) return;
    if (!piece_) piece_.reset(new char[vestorn::Preparer::MaxOutput(vestorn::kReadPiece)]);
    std::size_t written = 0;
    status_ = preparer_.Feed(bytes, piece_.get(), written);
    if (written > limit_ - text_.size()) throw std::bad_alloc();
    text_.append(piece_.get(), written);
  }
  bool ok() const { return status_.ok(); }

  // The whole prepared text; a fault of it is thrown, told of `what`
  // ("ファイル X", or "ファイル X の doc.kml" in an archive).
  vestorn::PreparedText Finish(const String& what) {
    if (status_.ok()) status_ = preparer_.Finish();
    if (status_.code == vestorn::Status::Code::kNulByte) {
      throw Exception(Format(u"%s はテキストではありません（%s バイト目が NUL です）。",
                             {what, Number(status_.offset + 1)}));
    }
    if (!status_.ok()) {
      throw Exception(Format(u"%s は UTF-8 のテキストではありません（%s バイト目）。",
                             {what, Number(status_.offset + 1)}));
    }
    return {status_, std::move(text_), preparer_.utf16_length()};
  }

 private:
  vestorn::Preparer preparer_;
  vestorn::Status status_;
  std::unique_ptr<char[]> piece_;
  std::string text_;
  std::size_t limit_;
};

// Why the archive at `path` gave no KML text, in the window's words.
[[noreturn]] void ThrowArchiveFault(const String& path, const std::string& entry,
                                    const vestorn::ArchiveStatus& status) {
  using Code = vestorn::ArchiveStatus::Code;
  if (status.code == Code::kNoKml) {
    throw Exception(Format(u"ファイル %s の中に KML ファイルがありません。", {path}));
  }
  if (status.code == Code::kUnsupported) {
    throw Exception(
        Format(u"ファイル %s は KMZ 書庫です。この版は KMZ 書庫を読めません。", {path}));
  }
  const String reason = Utf8ToString(status.reason);
  if (entry.empty()) throw Exception(Format(u"ファイル %s を読めません（%s）。", {path, reason}));
  throw Exception(
      Format(u"ファイル %s の %s を読めません（%s）。", {path, Utf8ToString(entry), reason}));
}

// The main KML of the KMZ archive `bytes`, read from `path`, prepared as it
// is inflated.
vestorn::PreparedText PrepareArchive(const String& path, std::string_view bytes) {
  vestorn::KmlInput input([&bytes](char* data, std::size_t size, std::size_t& got) {
    got = std::min(size, bytes.size());
    std::memcpy(data, bytes.data(), got);
    bytes.remove_prefix(got);
    return vestorn::ReadStatus{};
  });
  vestorn::ArchiveStatus status = input.Open();
  Preparation source(kMaxArchiveText);
  const std::unique_ptr<char[]> piece(new char[vestorn::kReadPiece]);
  while (status.ok() && source.ok()) {
    std::size_t got = 0;
    status = input.Read(piece.get(), vestorn::kReadPiece, got);
    if (!status.ok() || got == 0) break;
    source.Feed({piece.get(), got});
  }
  if (!status.ok()) ThrowArchiveFault(path, input.entry(), status);
  return source.Finish(Format(u"ファイル %s の %s", {path, Utf8ToString(input.entry())}));
}

// The prepared text of the KML file at `path`, or of the main KML of the KMZ
// archive there, known by its first bytes whatever its name. A KML file is
// prepared as it is read, into room asked for once: only the prepared text
// is ever whole in memory. An archive is read whole, compressed as it is,
// and its main KML prepared as it is inflated.
vestorn::PreparedText ReadSource(const String& path) {
  Preparation source;
  std::string archive;  // an archive's bytes
  std::string head;     // the first bytes, until there are enough to tell an archive
  bool is_archive = false;
  std::uint64_t size = 0;
  const auto take = [&](std::string_view bytes) {
    if (is_archive) {
      archive.append(bytes);
    } else {
      source.Feed(bytes);
    }
  };
  const vestorn::ReadStatus read = vestorn::ReadFilePieces(
      StringToUtf8(path), [&](std::uint64_t n) { size = n; },
      [&](std::string_view bytes) {
        if (head.size() < vestorn::kZipMagicSize) {
          // A pipe may hand the first bytes out a few at a time.
          const std::size_t n = std::min(bytes.size(), vestorn::kZipMagicSize - head.size());
          head.append(bytes.substr(0, n));
          bytes.remove_prefix(n);
          if (head.size() < vestorn::kZipMagicSize) return;
          is_archive = vestorn::IsZipStart(head);
          if (is_archive) {
            archive.reserve(size);
          } else {
            source.Reserve(size);
          }
          take(head);
        }
        take(bytes);
      });
  if (!read.ok()) throw EFOpenError::ForFile(path, SysErrorMessage(read.error));
  if (is_archive) return PrepareArchive(path, archive);
  if (head.size() < vestorn::kZipMagicSize) source.Feed(head);  // too short to tell
  return source.Finish(Format(u"ファイル %s", {path}));
}

}  // namespace

// The rows are printed as kml2csv prints them, then shown in one go.
void ScanPlacemarks(std::string_view source) {
  vestorn::CsvPrinter printer;
  printer.PrintHeader();
  vestorn::Engine(printer).ScanPlacemarks(source);
  Form1->Memo1->SetTextUtf8(std::string(printer.text()));
}

namespace {

using P = TPublished<TForm1>;
const TRegisterFormClass<TForm1> kForm1Class({
    "TFORM1",
    {P::Field(u"MainMenu1", &TForm1::MainMenu1), P::Field(u"Open1", &TForm1::Open1),
     P::Field(u"N1", &TForm1::N1), P::Field(u"Exit1", &TForm1::Exit1),
     P::Field(u"Save1", &TForm1::Save1), P::Field(u"Open2", &TForm1::Open2),
     P::Field(u"Memo1", &TForm1::Memo1), P::Field(u"OpenDialog1", &TForm1::OpenDialog1),
     P::Field(u"Memo2", &TForm1::Memo2), P::Field(u"SaveDialog1", &TForm1::SaveDialog1),
     P::Field(u"Label1", &TForm1::Label1), P::Field(u"Label2", &TForm1::Label2)},
    {P::Method(u"Exit1Click", &TForm1::Exit1Click), P::Method(u"Open2Click", &TForm1::Open2Click),
     P::Method(u"Save1Click", &TForm1::Save1Click), P::Method(u"FormCreate", &TForm1::FormCreate),
     P::Method(u"FormPaint", &TForm1::FormPaint)},
});

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

void TForm1::Exit1Click(TObject*) {
  Close();
}

namespace {

// Whether two paths name one file (a link, another spelling, or on Windows
// another letter case); a file that does not exist is compared by its path.
bool SameFile(const String& a, const String& b) {
  if (a.empty() || b.empty()) return false;
  const std::filesystem::path first(a), second(b);
  std::error_code error;
  if (std::filesystem::equivalent(first, second, error)) return true;
  std::error_code error_a, error_b;
  const auto canonical_a = std::filesystem::weakly_canonical(first, error_a);
  const auto canonical_b = std::filesystem::weakly_canonical(second, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

}  // namespace

bool TForm1::MayDiscardResult() {
  if (!Memo1->Modified()) return true;
  switch (Application->MessageDlg(u"変更を保存しますか?", TMsgDlgType::mtConfirmation,
                                  TMsgDlgButtons::mbYesNoCancel)) {
    case TModalResult::mrYes:
      return SaveResult();
    case TModalResult::mrNo:
      return true;
    default:
      return false;
  }
}

// Opens a KML file, or a KMZ archive holding one: the KML's prepared text
// into Memo2, its rows into Memo1 (the engine scans the same text in its UTF-8
// form). The dialog starts in the folder of the file last opened. The text is
// read and prepared whole before anything changes, so a failed Open leaves
// the panes, the labels and the unit's state as they were.
void TForm1::Open2Click(TObject*) {
  if (!MayDiscardResult()) return;
  OpenDialog1->InitialDir = ExtractFileDir(SourceFileName);
  if (!OpenDialog1->Execute()) return;
  const String path = OpenDialog1->FileName();
  TWaitCursor wait;

  try {
    vestorn::PreparedText source = ReadSource(path);
    // Memo2 takes the prepared text over as it is.
    Memo2->SetTextUtf8(std::move(source.text));
    SourceFileName = path;
    Label1->SetCaption(SourceFileName);
    SourceLength = static_cast<std::int64_t>(source.utf16_length);
    ScanPlacemarks(Memo2->TextUtf8());
  } catch (const std::bad_alloc&) {
    throw EInvalidOperation(u"テキストがメモの容量を超えています");
  }
  // The rows shown are the new file's, not yet saved anywhere.
  Memo1->SetModified(false);
  Label2->SetCaption(u" CSV File");
  if (Memo1->Lines->Count() <= 1) {  // the header alone
    Application->MessageDlg(Format(u"ファイル %s には行になる Placemark がありません。", {path}),
                            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
}

void TForm1::Save1Click(TObject*) {
  SaveResult();
}

// Saves Memo1's text as a CSV file, offered under the opened file's name in
// its folder. The dialog asks before an existing file is replaced, and the
// opened file itself is never replaced. The file is replaced only once the
// new one is complete.
bool TForm1::SaveResult() {
  SaveDialog1->InitialDir = ExtractFileDir(SourceFileName);
  SaveDialog1->SetFileName(vestorn::ProposedCsvName<char16_t>(SourceFileName, vestorn::kPathStyle));
  SaveDialog1->OverwritePrompt = true;
  if (!SaveDialog1->Execute()) return false;
  const String path = SaveDialog1->FileName();
  if (SameFile(path, SourceFileName)) {
    throw EFCreateError(Format(
        u"ファイル \"%s\" は開いているファイルです。別の名前で保存してください。", {path}));
  }
  TWaitCursor wait;

  const std::string bytes = vestorn::EncodeCsv(Memo1->TextUtf8(), vestorn::OutputCodeset());
  const vestorn::FileStatus status = vestorn::WriteFileAtomically(StringToUtf8(path), bytes);
  if (status.code == vestorn::FileStatus::Code::kCreate) {
    throw EFCreateError::ForFile(path, SysErrorMessage(status.error));
  }
  if (!status.ok()) {
    throw EWriteError(
        Format(u"ファイル \"%s\" に書き込めません。%s", {path, SysErrorMessage(status.error)}));
  }
  Label2->SetCaption(path);
  Memo1->SetModified(false);
  return true;
}

void TForm1::FormCreate(TObject*) {
  Memo1->Clear();
  Memo2->Clear();
  OnCloseQuery = [this](TObject*, bool& can_close) { can_close = MayDiscardResult(); };
}

// Lays the panes out again on every repaint. Setting a pane to the bounds it
// already has changes nothing, so the repaints that moving a pane causes
// settle after one more.
void TForm1::FormPaint(TObject*) {
  // 0.43 is the double nearest to it, just below; the product and the
  // differences keep a 64-bit significand, so W = 1000 gives 429, not 430.
  static_assert(std::numeric_limits<long double>::digits >= 64);
  const int W = Form1->Width();
  const int H = Form1->Height();
  const long double share = static_cast<long double>(W) * 0.43;
  Memo1->SetWidth(static_cast<int>(share));
  Memo2->SetWidth(static_cast<int>(W - share - 36));
  Memo2->SetLeft(Memo1->Width() + 12);
  Memo1->SetHeight(H - 110);
  Memo2->SetHeight(H - 110);
  // The source pane's label keeps the distance from the pane's left edge it
  // had at the first layout.
  if (!laid_out_) {
    label1_offset_ = Label1->Left() - Memo2->Left();
    laid_out_ = true;
  }
  Label1->SetLeft(Memo2->Left() + label1_offset_);
}
