// The main window: the result and source panes, their labels, the File menu,
// the Columns menu, and the View menu, which shows the result pane's rows
// as text or as a table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "classlib/forms.h"
#include "convert_options.h"
#include "field_survey.h"

class TForm1 : public classlib::TForm {
 public:  // bound by name from the form description, Unit1.dfm
  classlib::TMainMenu* MainMenu1 = nullptr;
  classlib::TMenuItem* Open1 = nullptr;
  classlib::TMenuItem* N1 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* Save1 = nullptr;
  classlib::TMenuItem* Open2 = nullptr;
  classlib::TMemo* Memo1 = nullptr;
  classlib::TOpenDialog* OpenDialog1 = nullptr;
  classlib::TMemo* Memo2 = nullptr;
  classlib::TSaveDialog* SaveDialog1 = nullptr;
  classlib::TLabel* Label1 = nullptr;
  classlib::TLabel* Label2 = nullptr;
  // The Columns menu: kml2csv's options, and the saved file's character set.
  classlib::TMenuItem* Columns1 = nullptr;
  classlib::TMenuItem* Details1 = nullptr;
  classlib::TMenuItem* Plain1 = nullptr;
  classlib::TMenuItem* KeepCase1 = nullptr;
  classlib::TMenuItem* Ids1 = nullptr;
  classlib::TMenuItem* Alt1 = nullptr;
  classlib::TMenuItem* Time1 = nullptr;
  classlib::TMenuItem* Folders1 = nullptr;
  classlib::TMenuItem* Modes1 = nullptr;
  classlib::TMenuItem* Viewpoint1 = nullptr;
  classlib::TMenuItem* Overlays1 = nullptr;
  classlib::TMenuItem* Data1 = nullptr;
  classlib::TMenuItem* Table1 = nullptr;
  classlib::TMenuItem* TrackData1 = nullptr;
  classlib::TMenuItem* Style1 = nullptr;
  // The attribute keys of the opened file, to choose among.
  classlib::TMenuItem* Keys1 = nullptr;
  classlib::TMenuItem* AllPoints1 = nullptr;
  classlib::TMenuItem* Polygons1 = nullptr;
  classlib::TMenuItem* PolygonFirst1 = nullptr;
  classlib::TMenuItem* PolygonVertices1 = nullptr;
  classlib::TMenuItem* PolygonCentroid1 = nullptr;
  classlib::TMenuItem* Separator1 = nullptr;
  classlib::TMenuItem* SepComma1 = nullptr;
  classlib::TMenuItem* SepSemicolon1 = nullptr;
  classlib::TMenuItem* SepTab1 = nullptr;
  classlib::TMenuItem* DecimalComma1 = nullptr;
  classlib::TMenuItem* SafeCells1 = nullptr;
  classlib::TMenuItem* Wkt1 = nullptr;  // a row per Placemark, its geometry as WKT
  classlib::TMenuItem* Utf8Save1 = nullptr;
  // The View menu: Memo1 as text, or its rows in Grid1, in the same place.
  classlib::TCsvGrid* Grid1 = nullptr;
  classlib::TMenuItem* View1 = nullptr;
  classlib::TMenuItem* ViewText1 = nullptr;
  classlib::TMenuItem* ViewTable1 = nullptr;
  // Made while an opening takes longer than a moment, beside Label2: how far
  // the reading has come, and the button that stops it. Null otherwise.
  classlib::TLabel* Progress1 = nullptr;
  classlib::TButton* Cancel1 = nullptr;

  void Exit1Click(classlib::TObject* Sender);
  void Open2Click(classlib::TObject* Sender);
  void Save1Click(classlib::TObject* Sender);
  void FormCreate(classlib::TObject* Sender);
  void FormPaint(classlib::TObject* Sender);
  void ColumnsClick(classlib::TObject* Sender);
  void KeysClick(classlib::TObject* Sender);
  void ViewClick(classlib::TObject* Sender);

  explicit TForm1(classlib::TComponent* Owner);
  ~TForm1() override;

  // Opens the files given on the command line or dropped onto the window as
  // 開く opens a chosen one: the first, with a word about the others.
  void OpenFiles(const std::vector<classlib::String>& paths);
  // What the Columns menu asks of a conversion.
  const vestorn::ConvertOptions& Options() const { return options_; }
  // The opened file's attribute keys as the last conversion listed them.
  // The opened file's attribute keys as 項目を選ぶ lists them: read once
  // more when first asked for after an Open or a conversion.
  const std::vector<vestorn::FieldCount>& Keys();

  // What a conversion tells beside its rows, for the boxes after an Open.
  struct Notes {
    classlib::String source_name;         // "ファイル X", or "ファイル X の doc.kml"
    bool no_placemark = false;            // not one Placemark tag
    std::vector<std::uint64_t> unclosed;  // byte offsets of Placemarks left open
    // The byte offset of the first Placemark whose description has a key
    // too long to be a column.
    std::optional<std::uint64_t> long_key;
    // The byte offset of the first coordinates whose values are joined by
    // commas alone, read as tuples of three.
    std::optional<std::uint64_t> comma_tuples;
    std::uint64_t formula_cells = 0;  // cells a spreadsheet may run as formulas
    std::uint64_t long_cells = 0;     // wkt cells longer than a spreadsheet holds
    // Placemarks left open in the texts that NetworkLinks lead to: each
    // text's name and offsets, in order.
    std::vector<std::pair<classlib::String, std::vector<std::uint64_t>>> linked_unclosed;
    std::uint64_t links_not_followed = 0;  // NetworkLinks to an address, or out of reach
    classlib::String first_link;           // the first of them
  };

 private:
  // Saves Memo1 through SaveDialog1: false when the dialog was cancelled;
  // a failure is thrown.
  bool SaveResult();
  // Whether what Memo1 holds may be let go: when the user edited it since
  // the last Open or Save, asks whether to save it first.
  bool MayDiscardResult();
  // Converts the file at `path` with `options` and shows it: its text, its
  // rows, the labels. The file is read on a thread of its own while the
  // window goes on answering; Esc or Cancel1 stops the reading (EAbort).
  // Nothing changes when it fails (thrown) or is stopped. Returns what the
  // reading told besides.
  Notes ShowConverted(const classlib::String& path, const vestorn::ConvertOptions& options);
  // Shows how far the opening in progress has come.
  void ShowProgress(std::uint64_t bytes_read, std::uint64_t size);
  // The items that would start another conversion, and files dropped,
  // taken while no opening is in progress.
  void TakeCommands(bool take);
  // Opens `path` as 開く does once a file is chosen.
  void OpenChosen(const classlib::String& path);
  // The menu's marks set from `options`, and read back.
  void ShowOptions(const vestorn::ConvertOptions& options);
  // The opened file converted again with `wanted`, the menu showing its
  // marks; they are put back when the user cancels or the conversion fails.
  void ConvertAgain(const vestorn::ConvertOptions& wanted);
  vestorn::ConvertOptions MenuOptions() const;

  vestorn::ConvertOptions options_;        // the rows shown were converted with these
  std::vector<vestorn::FieldCount> keys_;  // of the file, listed when first chosen
  // The cells of the rows shown that a spreadsheet may run as formulas, as
  // converted: told after a Save unless they were written safe.
  std::uint64_t formula_cells_ = 0;
  std::uint64_t long_cells_ = 0;  // as converted, told after a Save

  class Opening;                // an opening in progress (Unit1.cpp)
  Opening* opening_ = nullptr;  // the one in progress, while ShowConverted waits
  unsigned saves_ = 0;          // the result's saves, to tell one made while a file opens
  struct Panes;                 // the panes, as a reading on its thread may still reach them
  std::shared_ptr<Panes> panes_;

  int label1_offset_ = 0;  // Label1's distance from Memo2's left edge
  bool laid_out_ = false;
};

// The one main window; null until start-up creates it.
extern TForm1* Form1;

// The path of the file last opened; empty until an Open succeeds.
extern classlib::String SourceFileName;
// The length of the source text in UTF-16 code units, as Memo2 holds it.
extern std::int64_t SourceLength;
