#include "Unit1.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "atomic_file.h"
#include "classlib/threads.h"
#include "conversion.h"
#include "csv_encoding.h"
#include "description_table.h"
#include "native_path.h"
#include "option_table.h"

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

// How the boxes name a character set: a Windows code page by its number
// ("コードページ 1252"), another by the system's name for it.
String CodesetName(const std::string& codeset) {
  const bool number =
      !codeset.empty() && codeset.find_first_not_of("0123456789") == std::string::npos;
  return number ? Format(u"コードページ %s", {Utf8ToString(codeset)}) : Utf8ToString(codeset);
}

// "ファイル X", or "ファイル X の doc.kml" in an archive.
String SourceName(const String& path, const vestorn::KmlSource& source) {
  const String entry = Utf8ToString(source.entry());
  return entry.empty() ? Format(u"ファイル %s", {path})
                       : Format(u"ファイル %s の %s", {path, entry});
}

// Why the file at `path` gave no text, in the window's words; `linked`
// names the text a NetworkLink led to, where the fault is in one.
[[noreturn]] void ThrowSourceFault(const String& path, const vestorn::KmlSource& source,
                                   const vestorn::SourceStatus& status,
                                   const std::string& linked = {}) {
  using Code = vestorn::SourceStatus::Code;
  const String what = linked.empty() ? SourceName(path, source)
                                     : Format(u"ファイル %s の %s", {path, Utf8ToString(linked)});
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

// What an Open shows: the prepared text, its rows and its length, and what
// the reading tells besides.
struct Opened {
  std::string text;
  std::string rows;
  std::uint64_t utf16_length = 0;
  TForm1::Notes notes;
};

// How far a reading has come: written on its thread, read on the window's.
struct ReadProgress {
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<std::uint64_t> size{0};  // 0 where it is not known: a pipe
};

// The KML file at `path`, or the main KML of the KMZ archive there (known by
// its first bytes, whatever its name), converted whole as kml2csv converts
// it, so that the rows are its rows for the same options: every conversion
// the window makes is this one. The header tells apart names that read the
// same in `codeset`, the system's character set, which Save writes by
// default. Runs on a thread of its own: `progress` tells how far it has
// come, and `stop` ends it (EAbort).
Opened ReadSource(const String& path, const vestorn::ConvertOptions& options,
                  const std::string& codeset, ReadProgress& progress,
                  const std::atomic<bool>& stop) {
  vestorn::Conversion conversion({.options = options, .codeset = codeset});
  if (const vestorn::SourceStatus status = conversion.Open(StringToUtf8(path)); !status.ok()) {
    if (stop) throw EAbort();
    ThrowSourceFault(path, conversion.source(), status);
  }
  progress.size = conversion.source().regular() ? conversion.source().size() : 0;
  vestorn::WholeConversion whole =
      conversion.RunWhole(kMaxArchiveText, [&progress, &stop](std::uint64_t bytes_read) {
        progress.bytes_read = bytes_read;
        return !stop;
      });
  if (stop) throw EAbort();
  const vestorn::KmlSource& source = conversion.source();
  const vestorn::ConversionStatus& status = whole.result.status;
  using Code = vestorn::ConversionStatus::Code;
  switch (status.code) {
    case Code::kOk:
      break;
    case Code::kTooManyKeys:
      throw Exception(Format(u"ファイル %s には列にできるキーが %s 個より多くあります。",
                             {path, Number(vestorn::kMaxKeyColumns)}));
    case Code::kTooManyStyles:
      throw Exception(
          Format(u"ファイル %s には共有スタイルが %s "
                 u"個より多くあります。スタイルの列なしで開いてください。",
                 {path, Number(vestorn::kMaxStyles)}));
    case Code::kTextTooLarge:
    case Code::kStopped:  // only by that limit, or by `stop`, told above
      // A ZIP bomb, told with the file it came in.
      throw Exception(Format(u"ファイル %s の %s は展開すると 1 GiB を超えるため開けません。",
                             {path, Utf8ToString(source.entry())}));
    case Code::kFieldTooLong:
      // Told at its byte in the file, found as kml2csv finds it.
      throw Exception(Format(
          u"%s には 64 MiB を超える名前、概要、説明、時刻または値があります（%s バイト目から）。",
          {status.linked.empty()
               ? SourceName(path, source)
               : Format(u"ファイル %s の %s", {path, Utf8ToString(status.linked)}),
           Number(status.offset + 1)}));
    case Code::kSource:
      ThrowSourceFault(path, source, status.source, status.linked);
    case Code::kChanged:
      // Its two panes would not be of one file.
      throw Exception(Format(u"ファイル %s は読み込みの途中で変更されました。", {path}));
  }
  Opened opened{std::move(whole.text), std::move(whole.rows), whole.utf16_length, {}};
  opened.notes.source_name = SourceName(path, source);
  opened.notes.formula_cells = whole.result.formula_cells;
  opened.notes.long_cells = whole.result.long_cells;
  for (const vestorn::ConversionWarning& warning : whole.result.warnings) {
    switch (warning.code) {
      case vestorn::ConversionWarning::Code::kPlacemarkNotClosed: {
        if (warning.linked.empty()) {
          opened.notes.unclosed.push_back(warning.offset);
          break;
        }
        auto& linked = opened.notes.linked_unclosed;
        const String name = Format(u"ファイル %s の %s", {path, Utf8ToString(warning.linked)});
        if (linked.empty() || linked.back().first != name) linked.push_back({name, {}});
        linked.back().second.push_back(warning.offset);
        break;
      }
      case vestorn::ConversionWarning::Code::kLinksNotFollowed:
        opened.notes.links_not_followed = warning.count;
        opened.notes.first_link = Utf8ToString(warning.address);
        break;
      case vestorn::ConversionWarning::Code::kNoPlacemark:
        opened.notes.no_placemark = true;
        break;
      case vestorn::ConversionWarning::Code::kKeyTooLong:
        opened.notes.long_key = warning.offset;
        break;
      case vestorn::ConversionWarning::Code::kCommaTuples:
        opened.notes.comma_tuples = warning.offset;
        break;
    }
  }
  return opened;
}

// An amount of bytes in MiB as the progress tells it: to a tenth below 10.
String MiB(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes >= 10 * kMiB) return Number(bytes / kMiB);
  const std::uint64_t tenths = bytes * 10 / kMiB;
  return Number(tenths / 10) + u"." + Number(tenths % 10);
}

// The box that tells the Placemarks left open, at their bytes in the file as
// kml2csv tells them; a few are named, the rest counted.
String UnclosedText(const String& source_name, const std::vector<std::uint64_t>& unclosed) {
  constexpr std::size_t kNamed = 10;
  String bytes;
  for (std::size_t i = 0; i < unclosed.size() && i < kNamed; ++i) {
    bytes = i == 0 ? Number(unclosed[i] + 1) : Format(u"%s、%s", {bytes, Number(unclosed[i] + 1)});
  }
  String more;
  if (unclosed.size() > kNamed) {
    more = Format(u"（ほか %s 個）", {Number(unclosed.size() - kNamed)});
  }
  return Format(u"%s の %s バイト目で始まる Placemark が閉じていません%s。",
                {source_name, bytes, more});
}

}  // namespace

namespace {

using P = TPublished<TForm1>;
const TRegisterFormClass<TForm1> kForm1Class({
    "TFORM1",
    {P::Field(u"MainMenu1", &TForm1::MainMenu1),
     P::Field(u"Open1", &TForm1::Open1),
     P::Field(u"N1", &TForm1::N1),
     P::Field(u"Exit1", &TForm1::Exit1),
     P::Field(u"Save1", &TForm1::Save1),
     P::Field(u"Open2", &TForm1::Open2),
     P::Field(u"Memo1", &TForm1::Memo1),
     P::Field(u"OpenDialog1", &TForm1::OpenDialog1),
     P::Field(u"Memo2", &TForm1::Memo2),
     P::Field(u"SaveDialog1", &TForm1::SaveDialog1),
     P::Field(u"Label1", &TForm1::Label1),
     P::Field(u"Label2", &TForm1::Label2),
     P::Field(u"Columns1", &TForm1::Columns1),
     P::Field(u"Details1", &TForm1::Details1),
     P::Field(u"Plain1", &TForm1::Plain1),
     P::Field(u"KeepCase1", &TForm1::KeepCase1),
     P::Field(u"Ids1", &TForm1::Ids1),
     P::Field(u"Alt1", &TForm1::Alt1),
     P::Field(u"Time1", &TForm1::Time1),
     P::Field(u"Folders1", &TForm1::Folders1),
     P::Field(u"Modes1", &TForm1::Modes1),
     P::Field(u"Viewpoint1", &TForm1::Viewpoint1),
     P::Field(u"Overlays1", &TForm1::Overlays1),
     P::Field(u"Data1", &TForm1::Data1),
     P::Field(u"Table1", &TForm1::Table1),
     P::Field(u"TrackData1", &TForm1::TrackData1),
     P::Field(u"Style1", &TForm1::Style1),
     P::Field(u"Keys1", &TForm1::Keys1),
     P::Field(u"AllPoints1", &TForm1::AllPoints1),
     P::Field(u"Polygons1", &TForm1::Polygons1),
     P::Field(u"PolygonFirst1", &TForm1::PolygonFirst1),
     P::Field(u"PolygonVertices1", &TForm1::PolygonVertices1),
     P::Field(u"PolygonCentroid1", &TForm1::PolygonCentroid1),
     P::Field(u"Separator1", &TForm1::Separator1),
     P::Field(u"SepComma1", &TForm1::SepComma1),
     P::Field(u"SepSemicolon1", &TForm1::SepSemicolon1),
     P::Field(u"SepTab1", &TForm1::SepTab1),
     P::Field(u"DecimalComma1", &TForm1::DecimalComma1),
     P::Field(u"SafeCells1", &TForm1::SafeCells1),
     P::Field(u"Wkt1", &TForm1::Wkt1),
     P::Field(u"Utf8Save1", &TForm1::Utf8Save1),
     P::Field(u"Grid1", &TForm1::Grid1),
     P::Field(u"View1", &TForm1::View1),
     P::Field(u"ViewText1", &TForm1::ViewText1),
     P::Field(u"ViewTable1", &TForm1::ViewTable1)},
    {P::Method(u"Exit1Click", &TForm1::Exit1Click), P::Method(u"Open2Click", &TForm1::Open2Click),
     P::Method(u"Save1Click", &TForm1::Save1Click), P::Method(u"FormCreate", &TForm1::FormCreate),
     P::Method(u"FormPaint", &TForm1::FormPaint), P::Method(u"ColumnsClick", &TForm1::ColumnsClick),
     P::Method(u"ViewClick", &TForm1::ViewClick), P::Method(u"KeysClick", &TForm1::KeysClick)},
});

}  // namespace

// The panes as a reading on its thread reaches them to find the rows of its
// texts: only while the window is there, which waits, as it goes, for rows
// being found.
struct TForm1::Panes {
  std::mutex mutex;         // held while rows are found, and as the window goes
  TMemo* result = nullptr;  // Memo1; null once the window goes
  TMemo* source = nullptr;  // Memo2
};

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

TForm1::~TForm1() {
  if (!panes_) return;
  const std::lock_guard lock(panes_->mutex);
  panes_->result = panes_->source = nullptr;
}

void TForm1::Exit1Click(TObject*) {
  Close();
}

namespace {

// Whether two paths name one file: a hard link, another spelling, a link or
// on Windows another letter case or another drive letter for the same folder,
// as the file layer tells them.
bool SameFile(const String& a, const String& b) {
  if (a.empty() || b.empty()) return false;
  const std::string first = StringToUtf8(a), second = StringToUtf8(b);
  const std::string file = vestorn::FileIdentity(first);
  if (!file.empty() && file == vestorn::FileIdentity(second)) return true;
  return vestorn::PathIdentity(first) == vestorn::PathIdentity(second);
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

// An opening in progress. While it lasts, the items that would start another
// conversion are greyed and files dropped are refused (Esc or Cancel1 stops
// it first), and the result pane's edits made meanwhile are told apart from
// those before: the edited rows it may replace were let go before it began,
// not those edited since. Stopped or failed, it leaves the window as before.
class TForm1::Opening {
 public:
  Opening(TForm1& form, TWorkerThread& reading)
      : form_(form), reading_(reading), modified_(form.Memo1->Modified()), saves_(form.saves_) {
    form_.Memo1->SetModified(false);
    form_.TakeCommands(false);
    form_.opening_ = this;
  }
  ~Opening() {
    form_.opening_ = nullptr;
    if (!taken_) PutBack();
    form_.TakeCommands(true);
    delete form_.Cancel1;
    form_.Cancel1 = nullptr;
    delete form_.Progress1;
    form_.Progress1 = nullptr;
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  // Stops the reading: the window is at once as it was before.
  void Stop() {
    reading_.Terminate();
    PutBack();
  }
  // The panes hold the new texts: nothing is to be put back.
  void Taken() { taken_ = true; }

 private:
  // Rows edited before are edited still, unless saved meanwhile.
  void PutBack() {
    if (modified_ && form_.saves_ == saves_) form_.Memo1->SetModified(true);
  }

  TForm1& form_;
  TWorkerThread& reading_;
  const bool modified_;
  const unsigned saves_;
  bool taken_ = false;
};

namespace {

// What a reading hands the window: both panes' texts, their rows found.
struct Converted {
  TMemo::PreparedText source_text, rows;
  std::uint64_t utf16_length = 0;
  TForm1::Notes notes;
};

}  // namespace

// Converts the file at `path` with `options`: the KML's prepared text into
// Memo2, its rows, printed as kml2csv prints them, into Memo1. The text is
// read, prepared and scanned whole, and both panes' texts made ready with
// their rows, on a thread of its own, before anything changes, so a failure
// or a stop leaves the panes, the labels and the unit's state as they were.
// Meanwhile the window repaints, its menus open, and after a moment the
// progress shows beside a button that stops it, as Esc does.
TForm1::Notes TForm1::ShowConverted(const String& path, const vestorn::ConvertOptions& options) {
  auto progress = std::make_shared<ReadProgress>();
  auto converted = std::make_shared<std::optional<Converted>>();
  TWorkerThread reading([path, options, codeset = vestorn::OutputCodeset(), panes = panes_,
                         progress, converted](const std::atomic<bool>& stop) {
    try {
      Opened opened = ReadSource(path, options, codeset, *progress, stop);
      // The rows of both texts are found here too, off the window's thread.
      const std::lock_guard lock(panes->mutex);
      if (stop || !panes->result) return;
      TMemo::PreparedText source_text = panes->source->PrepareTextUtf8(std::move(opened.text));
      TMemo::PreparedText rows = panes->result->PrepareTextUtf8(std::move(opened.rows));
      converted->emplace(Converted{std::move(source_text), std::move(rows), opened.utf16_length,
                                   std::move(opened.notes)});
    } catch (const std::bad_alloc&) {
      throw EInvalidOperation(u"テキストがメモの容量を超えています");
    }
  });
  reading.OnWaiting = [this, progress](TObject*) {
    ShowProgress(progress->bytes_read, progress->size);
  };
  Opening opening(*this, reading);
  if (!reading.WaitFor(*this)) throw EAbort();
  // Rows edited while the file was read: the question comes before they go.
  if (Memo1->Modified() && !MayDiscardResult()) throw EAbort();
  if (!*converted) throw EAbort();  // the window was going
  TWaitCursor wait;
  Notes notes;
  try {
    // The panes take the texts over as they are, both or neither: taking a
    // prepared text cannot fail.
    String name = path;
    Memo2->TakeText(std::move((*converted)->source_text));
    Memo1->TakeText(std::move((*converted)->rows));
    opening.Taken();
    SourceFileName = std::move(name);
    Label1->SetCaption(SourceFileName);
    SourceLength = static_cast<std::int64_t>((*converted)->utf16_length);
    notes = std::move((*converted)->notes);
  } catch (const std::bad_alloc&) {
    throw EInvalidOperation(u"テキストがメモの容量を超えています");
  }
  options_ = options;
  // The file's keys are listed when 項目を選ぶ is chosen, by a reading of
  // their own: an Open does not pay for it.
  keys_.clear();
  Keys1->SetEnabled(true);
  formula_cells_ = notes.formula_cells;
  long_cells_ = notes.long_cells;
  // The table reads the new rows in their separator.
  Grid1->SetSeparator(options.separator);
  // The rows shown are the new conversion's, not yet saved anywhere.
  Memo1->SetModified(false);
  Label2->SetCaption(u" CSV File");
  return notes;
}

// The progress beside Label2, and the button that stops the reading, made
// the first time; the bytes read against the size, or alone for a pipe.
void TForm1::ShowProgress(std::uint64_t bytes_read, std::uint64_t size) {
  if (!Progress1) {
    Progress1 = new TLabel(this);
    Progress1->SetParent(this);
    Cancel1 = new TButton(this);
    Cancel1->SetParent(this);
    Cancel1->SetCaption(u"中止");
    Cancel1->OnClick = [this](TObject*) {
      if (opening_) opening_->Stop();
    };
  }
  Progress1->SetCaption(
      size == 0 ? Format(u"読み込み中 %s MiB", {MiB(bytes_read)})
                : Format(u"読み込み中 %s / %s MiB", {MiB(std::min(bytes_read, size)), MiB(size)}));
  const int gap = Label2->Left();
  Progress1->SetLeft(Label2->Left() + Label2->Width() + gap);
  Progress1->SetTop(Label2->Top());
  // As high as the row of the labels, above the panes.
  Cancel1->SetBounds(Progress1->Left() + Progress1->Width() + gap, 1, Cancel1->Width(),
                     std::max(Memo1->Top() - 2, 1));
}

// Opens `path` as 開く does once a file is chosen.
void TForm1::OpenChosen(const String& path) {
  // Keys chosen among another file's are not this one's: its own are all
  // taken, as the marks say.
  vestorn::ConvertOptions options = options_;
  options.data_keys.clear();
  options.table_keys.clear();
  options.track_keys.clear();
  const Notes notes = ShowConverted(path, options);
  // A CSV or GPX file opened by mistake: its header alone, and a word.
  if (notes.no_placemark) {
    Application->MessageDlg(Format(u"ファイル %s に Placemark がありません。", {path}),
                            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  // A file cut short: its rows are shown, as kml2csv writes them, and a word.
  if (!notes.unclosed.empty()) {
    Application->MessageDlg(UnclosedText(notes.source_name, notes.unclosed),
                            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  for (const auto& [name, unclosed] : notes.linked_unclosed) {
    Application->MessageDlg(UnclosedText(name, unclosed), TMsgDlgType::mtInformation,
                            TMsgDlgButtons::mbOK);
  }
  // Nothing is fetched, nor read out of the file's folder: a word for what
  // was left.
  if (notes.links_not_followed != 0) {
    Application->MessageDlg(
        Format(u"ファイル %s の NetworkLink %s 個をたどりませんでした（最初のリンク先 %s）。"
               u"同じアーカイブの中か、ファイルと同じフォルダ以下にある KML だけを読みます。",
               {path, Number(notes.links_not_followed), notes.first_link}),
        TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  // A key of the description's that makes no column, as kml2csv warns.
  if (notes.long_key) {
    Application->MessageDlg(
        Format(u"%s の %s バイト目で始まる Placemark の説明に %s "
               u"文字より長いキーがあり、列にしていません。",
               {notes.source_name, Number(*notes.long_key + 1), Number(vestorn::kLongestLineKey)}),
        TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  // Coordinates read by a guess, as kml2csv warns of them.
  if (notes.comma_tuples) {
    Application->MessageDlg(Format(u"%s の %s バイト目の座標は値をカンマだけで区切っているため、"
                                   u"経度,緯度,高度の組として 3 つずつ読みました。",
                                   {notes.source_name, Number(*notes.comma_tuples + 1)}),
                            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
}

// Opens a KML file, or a KMZ archive holding one, chosen in the dialog, which
// starts in the folder of the file last opened.
void TForm1::Open2Click(TObject*) {
  if (!MayDiscardResult()) return;
  OpenDialog1->InitialDir = ExtractFileDir(SourceFileName);
  if (!OpenDialog1->Execute()) return;
  OpenChosen(OpenDialog1->FileName());
}

void TForm1::OpenFiles(const std::vector<String>& paths) {
  if (paths.empty() || !MayDiscardResult()) return;
  // The others are named whether the first opens or not.
  auto tell_others = [&paths] {
    if (paths.size() < 2) return;
    String others;
    for (std::size_t i = 1; i < paths.size(); ++i) others += u"\n" + paths[i];
    Application->MessageDlg(
        Format(u"一度に開けるファイルは 1 つです。次のファイルは開いていません:%s", {others}),
        TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  };
  try {
    OpenChosen(paths[0]);
  } catch (...) {
    tell_others();
    throw;
  }
  tell_others();
}

namespace {

// An item of the Columns menu, by the name the table of options gives it.
TMenuItem& MenuItem(const TForm1& form, std::string_view name) {
  auto* item = dynamic_cast<TMenuItem*>(form.FindComponent(Utf8ToString(name)));
  if (item == nullptr) {
    throw EInvalidOperation(Format(u"メニュー項目 %s がありません", {Utf8ToString(name)}));
  }
  return *item;
}

}  // namespace

vestorn::ConvertOptions TForm1::MenuOptions() const {
  vestorn::ConvertOptions options = options_;
  vestorn::ReadMenu(options,
                    [this](std::string_view item) { return MenuItem(*this, item).Checked(); });
  return options;
}

void TForm1::TakeCommands(bool take) {
  Open2->SetEnabled(take);
  Keys1->SetEnabled(take && !SourceFileName.empty());
  for (const vestorn::OptionSpec& option : vestorn::OptionTable()) {
    for (const vestorn::MenuItemSpec& menu_item : option.menu)
      MenuItem(*this, menu_item.name).SetEnabled(take);
  }
  if (take) {
    SetOnDropFiles([this](TObject*, const std::vector<String>& files) { OpenFiles(files); });
  } else {
    SetOnDropFiles(nullptr);
  }
}

void TForm1::ShowOptions(const vestorn::ConvertOptions& options) {
  vestorn::ShowMenu(options, [this](std::string_view item, bool checked) {
    MenuItem(*this, item).SetChecked(checked);
  });
}

// An item of the Columns menu was chosen (AutoCheck has set its mark): the
// opened file is converted again from the file with what the menu now asks.
// When the rows were edited, the question about saving them comes first;
// Cancel, or a conversion that fails, puts the marks back as they were.
void TForm1::ColumnsClick(TObject* Sender) {
  // The rules between options, as kml2csv keeps them: a decimal comma brings
  // the semicolon, and the comma takes the decimal comma away.
  vestorn::ConvertOptions wanted = MenuOptions();
  if (const auto* item = dynamic_cast<const TComponent*>(Sender)) {
    vestorn::FollowRules(wanted, StringToUtf8(item->Name()));
  }
  ShowOptions(wanted);
  if (wanted == options_) return;
  if (SourceFileName.empty()) {
    options_ = wanted;
    return;
  }
  ConvertAgain(wanted);
}

// The opened file converted again with `wanted`, whose marks the menu shows:
// when the rows were edited, the question about saving them comes first;
// Cancel, or a conversion that fails, puts the marks back as they were.
void TForm1::ConvertAgain(const vestorn::ConvertOptions& wanted) {
  if (!MayDiscardResult()) {
    ShowOptions(options_);
    return;
  }
  try {
    ShowConverted(SourceFileName, wanted);
  } catch (...) {
    ShowOptions(options_);
    throw;
  }
}

namespace {

static_assert(static_cast<int>(vestorn::FieldSource::kData) == 0 &&
              static_cast<int>(vestorn::FieldSource::kTable) == 1 &&
              static_cast<int>(vestorn::FieldSource::kTrack) == 2);

// Whether `options` take the key `field` into the rows.
bool TakesKey(const vestorn::ConvertOptions& options, const vestorn::FieldCount& field) {
  const auto taken = [&field](bool on, const std::vector<std::string>& keys) {
    return on && (keys.empty() || std::ranges::find(keys, field.key) != keys.end());
  };
  switch (field.source) {
    case vestorn::FieldSource::kData:
      return taken(options.data, options.data_keys);
    case vestorn::FieldSource::kTable:
      return taken(options.table, options.table_keys);
    case vestorn::FieldSource::kTrack:
      return taken(options.track_data, options.track_keys);
  }
  return false;
}

// `options` with exactly the keys of `keys` that are `chosen`, in the file's
// order: a kind with none chosen is off, one with all of the file's chosen
// takes every key of the file, as its item alone does.
vestorn::ConvertOptions WithKeys(vestorn::ConvertOptions options,
                                 const std::vector<vestorn::FieldCount>& keys,
                                 const std::vector<bool>& chosen) {
  struct Kind {
    bool* on;
    std::vector<std::string>* keys;
    std::size_t listed = 0;
  } kinds[] = {{&options.data, &options.data_keys},
               {&options.table, &options.table_keys},
               {&options.track_data, &options.track_keys}};
  for (Kind& kind : kinds) kind.keys->clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Kind& kind = kinds[static_cast<std::size_t>(keys[i].source)];
    ++kind.listed;
    if (chosen[i]) kind.keys->push_back(keys[i].key);
  }
  for (Kind& kind : kinds) {
    *kind.on = !kind.keys->empty();
    if (kind.keys->size() == kind.listed) kind.keys->clear();
  }
  return options;
}

// The attribute keys of the file at `path`, as kml2csv --list-fields finds
// them, by a reading of their own; none where it finds more than a listing
// holds. A file that cannot be read is told as an Open tells it.
std::vector<vestorn::FieldCount> ListKeys(const String& path,
                                          const vestorn::ConvertOptions& options) {
  vestorn::Conversion conversion(
      {.options = options, .codeset = vestorn::OutputCodeset(), .list_fields = true});
  if (const vestorn::SourceStatus status = conversion.Open(StringToUtf8(path)); !status.ok()) {
    ThrowSourceFault(path, conversion.source(), status);
  }
  vestorn::FieldListing listing = conversion.ListFields();
  if (!listing.status.ok()) ThrowSourceFault(path, conversion.source(), listing.status);
  return std::move(listing.fields);
}

}  // namespace

// 項目を選ぶ…: the opened file's keys, each checked where the rows hold it;
// OK converts the file again with exactly the keys checked, and marks the
// attribute items of the kinds that have any. As for a Columns choice, the
// question about edited rows comes first; Cancel, or a conversion that
// fails, changes nothing.
const std::vector<vestorn::FieldCount>& TForm1::Keys() {
  if (keys_.empty() && !SourceFileName.empty()) {
    TWaitCursor wait;
    keys_ = ListKeys(SourceFileName, options_);
  }
  return keys_;
}

void TForm1::KeysClick(TObject*) {
  if (SourceFileName.empty()) return;
  if (Keys().empty()) {
    Application->MessageDlg(Format(u"ファイル %s には選べる項目がありません。", {SourceFileName}),
                            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    return;
  }
  TCheckListDialog dialog(nullptr);
  dialog.Title = u"項目を選ぶ";
  dialog.Columns = {u"種類", u"キー", u"数"};
  const TMenuItem* kind_items[] = {Data1, Table1, TrackData1};
  for (const vestorn::FieldCount& field : keys_) {
    dialog.Rows.push_back({kind_items[static_cast<std::size_t>(field.source)]->Caption(),
                           Utf8ToString(field.key), Number(field.count)});
    dialog.Checked.push_back(TakesKey(options_, field));
  }
  if (!dialog.Execute()) return;
  const vestorn::ConvertOptions wanted = WithKeys(options_, keys_, dialog.Checked);
  if (wanted == options_) return;
  ShowOptions(wanted);
  ConvertAgain(wanted);
}

// テキスト or 表: Memo1's text, or its rows as the table Grid1 reads from
// that text, in the same place. Edits are the text's alone, so that Save
// writes what the text view holds whichever view shows.
void TForm1::ViewClick(TObject*) {
  const bool table = ViewTable1->Checked();
  Grid1->SetSeparator(options_.separator);
  Grid1->SetVisible(table);
  Memo1->SetVisible(!table);
  if (table) {
    Grid1->SetFocus();
  } else {
    Memo1->SetFocus();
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

  // The system's character set, as kml2csv's default, or UTF-8 with its mark.
  const std::string codeset =
      Utf8Save1->Checked() ? vestorn::CodesetNamed("utf-8") : vestorn::OutputCodeset();
  vestorn::CsvEncoder encoder(codeset);
  std::string bytes(encoder.Preamble());
  encoder.Encode(Memo1->TextUtf8(), bytes);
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
  ++saves_;
  // What kml2csv warns of, in one box: characters the set lacks, each
  // written as '?', cells that a spreadsheet may run as formulas, and wkt
  // cells longer than it holds.
  String told;
  if (encoder.replaced() != 0) {
    told = Format(
        u"%s にない %s 文字を \"?\" として書き込みました。すべての文字を残すには"
        u"「UTF-8 で保存」を選んでください。",
        {CodesetName(codeset), Number(encoder.replaced())});
  }
  if (formula_cells_ != 0 && !options_.safe_cells) {
    if (!told.empty()) told += u"\n\n";
    told += Format(
        u"%s 個のセルが =、+、-、@、タブまたは CR で始まり、表計算ソフトで"
        u"数式として実行されることがあります。先頭に ' を付けて書き込むには"
        u"「%s」を選んでください。",
        {Number(formula_cells_), SafeCells1->Caption()});
  }
  if (long_cells_ != 0) {
    if (!told.empty()) told += u"\n\n";
    told += Format(
        u"%s 個の wkt のセルが、表計算ソフトの 1 つのセルに入る 32,767 文字を"
        u"超えています。そのまま書き込みました。",
        {Number(long_cells_)});
  }
  if (!told.empty()) {
    Application->MessageDlg(told, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  return true;
}

void TForm1::FormCreate(TObject*) {
  Memo1->Clear();
  Memo2->Clear();
  panes_ = std::make_shared<Panes>();
  panes_->result = Memo1;
  panes_->source = Memo2;
  // Closing while a file opens stops the opening first: the question is
  // then about the rows shown.
  OnCloseQuery = [this](TObject*, bool& can_close) {
    if (opening_) opening_->Stop();
    can_close = MayDiscardResult();
  };
  TakeCommands(true);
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
  Grid1->SetBounds(Memo1->Left(), Memo1->Top(), Memo1->Width(), Memo1->Height());
  // The source pane's label keeps the distance from the pane's left edge it
  // had at the first layout.
  if (!laid_out_) {
    label1_offset_ = Label1->Left() - Memo2->Left();
    laid_out_ = true;
  }
  Label1->SetLeft(Memo2->Left() + label1_offset_);
}
