#include "Unit1.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "engine.h"
#include "kml_source.h"
#include "native_path.h"
#include "prepare.h"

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

// Why the file at `path` gave no text, in the window's words.
[[noreturn]] void ThrowSourceFault(const String& path, const vestorn::KmlSource& source,
                                   const vestorn::SourceStatus& status) {
  using Code = vestorn::SourceStatus::Code;
  const String entry = Utf8ToString(source.entry());
  // "ファイル X", or "ファイル X の doc.kml" in an archive.
  const String what =
      entry.empty() ? Format(u"ファイル %s", {path}) : Format(u"ファイル %s の %s", {path, entry});
  switch (status.code) {
    case Code::kOk:
    case Code::kOpen:
    case Code::kRead:
      throw EFOpenError::ForFile(path, SysErrorMessage(status.error));
    case Code::kNoKml:
      throw Exception(Format(u"ファイル %s の中に KML ファイルがありません。", {path}));
    case Code::kUnsupported:
      throw Exception(
          Format(u"ファイル %s は KMZ 書庫です。この版は KMZ 書庫を読めません。", {path}));
    case Code::kUnreadable:
      throw Exception(Format(u"%s を読めません（%s）。", {what, Utf8ToString(status.reason)}));
    case Code::kNulByte:
      throw Exception(Format(u"%s はテキストではありません（%s バイト目が NUL です）。",
                             {what, Number(status.offset + 1)}));
    case Code::kNotUtf8:
      throw Exception(Format(u"%s は UTF-8 のテキストではありません（%s バイト目）。",
                             {what, Number(status.offset + 1)}));
    case Code::kNotInEncoding:
      throw Exception(Format(u"%s は %s のテキストとして正しくありません（%s バイト目）。",
                             {what, Utf8ToString(status.encoding), Number(status.offset + 1)}));
    case Code::kUnknownEncoding:
      throw Exception(
          Format(u"%s の文字コード %s は読めません。", {what, Utf8ToString(status.encoding)}));
  }
  throw Exception(what);
}

// What an Open shows: the prepared text, its rows and its length.
struct Opened {
  std::string text;
  std::string rows;
  std::uint64_t utf16_length = 0;
  std::uint64_t placemarks = 0;  // Placemark tags met
};

// The KML file at `path`, or the main KML of the KMZ archive there (known by
// its first bytes, whatever its name), prepared as it is read and scanned as
// it is prepared, into room asked for once: only the prepared text and the
// rows are ever whole in memory.
Opened ReadSource(const String& path) {
  vestorn::KmlSource source;
  if (const vestorn::SourceStatus status = source.Open(StringToUtf8(path)); !status.ok()) {
    ThrowSourceFault(path, source, status);
  }
  Opened opened;
  if (!source.archive()) {
    opened.text.reserve(vestorn::Preparer::MaxOutput(source.size()));
    vestorn::AdviseHugePages(opened.text.data(), opened.text.capacity());
  }
  const std::size_t limit =
      source.archive() ? kMaxArchiveText : std::numeric_limits<std::size_t>::max();
  vestorn::CsvPrinter printer;
  printer.PrintHeader();
  vestorn::Engine engine(printer);
  const vestorn::ScanResult scanned =
      vestorn::ScanSource(source, source.reader(), engine, /*count_utf16=*/true,
                          [&](std::string_view text, std::uint64_t) {
                            if (text.size() > limit - opened.text.size()) throw std::bad_alloc();
                            opened.text.append(text);
                            // The rows move on with every chunk: one copy of
                            // them is whole, not two.
                            opened.rows.append(printer.text());
                            printer.clear();
                            return true;
                          });
  if (!scanned.status.ok()) ThrowSourceFault(path, source, scanned.status);
  opened.utf16_length = scanned.utf16_length;
  opened.placemarks = engine.placemarks_opened();
  return opened;
}

}  // namespace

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

// Whether two paths name one file: a hard link, another spelling, a link or
// on Windows another letter case, as the file layer tells them.
bool SameFile(const String& a, const String& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  if (std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error)) {
    return true;
  }
  return vestorn::PathIdentity(StringToUtf8(a)) == vestorn::PathIdentity(StringToUtf8(b));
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
// into Memo2, its rows, printed as kml2csv prints them, into Memo1. The
// dialog starts in the folder of the file last opened. The text is read,
// prepared and scanned whole before anything changes, so a failed Open leaves
// the panes, the labels and the unit's state as they were.
void TForm1::Open2Click(TObject*) {
  if (!MayDiscardResult()) return;
  OpenDialog1->InitialDir = ExtractFileDir(SourceFileName);
  if (!OpenDialog1->Execute()) return;
  const String path = OpenDialog1->FileName();
  TWaitCursor wait;

  std::uint64_t placemarks = 0;
  try {
    Opened opened = ReadSource(path);
    // The panes take the texts over as they are.
    Memo2->SetTextUtf8(std::move(opened.text));
    Memo1->SetTextUtf8(std::move(opened.rows));
    SourceFileName = path;
    Label1->SetCaption(SourceFileName);
    SourceLength = static_cast<std::int64_t>(opened.utf16_length);
    placemarks = opened.placemarks;
  } catch (const std::bad_alloc&) {
    throw EInvalidOperation(u"テキストがメモの容量を超えています");
  }
  // The rows shown are the new file's, not yet saved anywhere.
  Memo1->SetModified(false);
  Label2->SetCaption(u" CSV File");
  // A CSV or GPX file opened by mistake: its header alone, and a word.
  if (placemarks == 0) {
    Application->MessageDlg(Format(u"ファイル %s に Placemark がありません。", {path}),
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
    throw EFCreateError(
        Format(u"ファイル \"%s\" は開いているファイルです。別の名前で保存してください。", {path}));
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
