#include "Unit1.h"

#include <limits>
#include <memory>
#include <new>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "prepare.h"
#include "read_file.h"
#include "save_name.h"

using namespace classlib;

TForm1* Form1 = nullptr;
String SourceFileName;
std::int64_t SourceLength = 0;

namespace {

String Number(std::uint64_t value) {
  return Utf8ToString(std::to_string(value));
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

// Opens a KML file: its prepared text into Memo2, its rows into Memo1 (the
// engine scans the same text in its UTF-8 form). The dialog starts in the
// folder of the file last opened. The file is read and prepared whole before
// anything changes, so a failed Open leaves the panes, the labels and the
// unit's state as they were.
void TForm1::Open2Click(TObject*) {
  OpenDialog1->InitialDir = ExtractFileDir(SourceFileName);
  if (!OpenDialog1->Execute()) return;
  const String path = OpenDialog1->FileName();
  TWaitCursor wait;

  // The file is prepared as it is read, into room asked for once: only the
  // prepared text is ever whole in memory, and Memo2 takes it over as it is.
  std::string text;
  vestorn::Preparer preparer;
  vestorn::Status status;
  try {
    std::unique_ptr<char[]> prepared;
    const vestorn::ReadStatus read = vestorn::ReadFilePieces(
        StringToUtf8(path),
        [&](std::uint64_t size) {
          text.reserve(vestorn::Preparer::MaxOutput(size));
          vestorn::PreferHugePages(text);
        },
        [&](std::string_view bytes) {
          if (!status.ok()) return;
          if (!prepared)
            prepared.reset(new char[vestorn::Preparer::MaxOutput(vestorn::kReadPiece)]);
          std::size_t written = 0;
          status = preparer.Feed(bytes, prepared.get(), written);
          text.append(prepared.get(), written);
        });
    if (!read.ok()) throw EFOpenError::ForFile(path, SysErrorMessage(read.error));
    if (status.ok()) status = preparer.Finish();
    if (status.code == vestorn::Status::Code::kNulByte) {
      throw Exception(Format(u"ファイル %s はテキストではありません（%s バイト目が NUL です）。",
                             {path, Number(status.offset + 1)}));
    }
    if (!status.ok()) {
      throw Exception(Format(u"ファイル %s は UTF-8 のテキストではありません（%s バイト目）。",
                             {path, Number(status.offset + 1)}));
    }
    Memo2->SetTextUtf8(std::move(text));

    SourceFileName = path;
    Label1->SetCaption(SourceFileName);
    SourceLength = static_cast<std::int64_t>(preparer.utf16_length());
    ScanPlacemarks(Memo2->TextUtf8());
  } catch (const std::bad_alloc&) {
    throw EInvalidOperation(u"テキストがメモの容量を超えています");
  }
}

// Saves Memo1's text as a CSV file, offered under the opened file's name in
// its folder. The file is replaced only once the new one is complete.
void TForm1::Save1Click(TObject*) {
  SaveDialog1->InitialDir = ExtractFileDir(SourceFileName);
  SaveDialog1->SetFileName(vestorn::ProposedCsvName<char16_t>(SourceFileName));
  if (!SaveDialog1->Execute()) return;
  const String path = SaveDialog1->FileName();
  TWaitCursor wait;

  const std::string bytes = vestorn::EncodeCsv(Memo1->TextUtf8(), vestorn::OutputCodeset());
  const vestorn::FileStatus status =
      vestorn::WriteFileAtomically(StringToUtf8(path), bytes);
  if (status.code == vestorn::FileStatus::Code::kCreate) {
    throw EFCreateError::ForFile(path, SysErrorMessage(status.error));
  }
  if (!status.ok()) {
    throw EWriteError(
        Format(u"ファイル \"%s\" に書き込めません。%s", {path, SysErrorMessage(status.error)}));
  }
  Label2->SetCaption(path);
}

void TForm1::FormCreate(TObject*) {
  Memo1->Clear();
  Memo2->Clear();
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
}
