// The main window: the result and source panes, their labels, the File menu.
#pragma once

#include <cstdint>

#include "classlib/forms.h"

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

  void Exit1Click(classlib::TObject* Sender);
  void Open2Click(classlib::TObject* Sender);
  void Save1Click(classlib::TObject* Sender);
  void FormCreate(classlib::TObject* Sender);
  void FormPaint(classlib::TObject* Sender);

  explicit TForm1(classlib::TComponent* Owner);

 private:
  // Saves Memo1 through SaveDialog1: false when the dialog was cancelled;
  // a failure is thrown.
  bool SaveResult();
  // Whether what Memo1 holds may be let go: when the user edited it since
  // the last Open or Save, asks whether to save it first.
  bool MayDiscardResult();

  int label1_offset_ = 0;  // Label1's distance from Memo2's left edge
  bool laid_out_ = false;
};

// The one main window; null until start-up creates it.
extern TForm1* Form1;

// The path of the file last opened; empty until an Open succeeds.
extern classlib::String SourceFileName;
// The length of the source text in UTF-16 code units, as Memo2 holds it.
extern std::int64_t SourceLength;
