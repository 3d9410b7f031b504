// The main window: the result and source panes, their labels, the File menu
// and the Columns menu.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/forms.h"
#include "convert_options.h"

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
  classlib::TMenuItem* KeepCase1 = nullptr;
  classlib::TMenuItem* Ids1 = nullptr;
  classlib::TMenuItem* Alt1 = nullptr;
  classlib::TMenuItem* Time1 = nullptr;
  classlib::TMenuItem* Folders1 = nullptr;
  classlib::TMenuItem* Data1 = nullptr;
  classlib::TMenuItem* Table1 = nullptr;
  classlib::TMenuItem* TrackData1 = nullptr;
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
  classlib::TMenuItem* Utf8Save1 = nullptr;

  void Exit1Click(classlib::TObject* Sender);
  void Open2Click(classlib::TObject* Sender);
  void Save1Click(classlib::TObject* Sender);
  void FormCreate(classlib::TObject* Sender);
  void FormPaint(classlib::TObject* Sender);
  void ColumnsClick(classlib::TObject* Sender);

  explicit TForm1(classlib::TComponent* Owner);

  // Opens the files given on the command line or dropped onto the window as
  // 開く opens a chosen one: the first, with a word about the others.
  void OpenFiles(const std::vector<classlib::String>& paths);
  // What the Columns menu asks of a conversion.
  const vestorn::ConvertOptions& Options() const { return options_; }

  // What a conversion tells beside its rows, for the boxes after an Open.
  struct Notes {
    classlib::String source_name;         // "ファイル X", or "ファイル X の doc.kml"
    bool no_placemark = false;            // not one Placemark tag
    std::vector<std::uint64_t> unclosed;  // byte offsets of Placemarks left open
  };

 private:
  // Saves Memo1 through SaveDialog1: false when the dialog was cancelled;
  // a failure is thrown.
  bool SaveResult();
  // Whether what Memo1 holds may be let go: when the user edited it since
  // the last Open or Save, asks whether to save it first.
  bool MayDiscardResult();
  // Converts the file at `path` with `options` and shows it: its text, its
  // rows, the labels. Nothing changes when it fails (thrown). Returns what
  // the reading told besides.
  Notes ShowConverted(const classlib::String& path, const vestorn::ConvertOptions& options);
  // Opens `path` as 開く does once a file is chosen.
  void OpenChosen(const classlib::String& path);
  // The menu's marks set from `options`, and read back.
  void ShowOptions(const vestorn::ConvertOptions& options);
  vestorn::ConvertOptions MenuOptions() const;

  vestorn::ConvertOptions options_;  // the rows shown were converted with these

  int label1_offset_ = 0;  // Label1's distance from Memo2's left edge
  bool laid_out_ = false;
};

// The one main window; null until start-up creates it.
extern TForm1* Form1;

// The path of the file last opened; empty until an Open succeeds.
extern classlib::String SourceFileName;
// The length of the source text in UTF-16 code units, as Memo2 holds it.
extern std::int64_t SourceLength;
