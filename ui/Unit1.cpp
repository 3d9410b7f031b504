#include "Unit1.h"

#include <limits>

using namespace classlib;

TForm1* Form1 = nullptr;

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

void TForm1::Open2Click(TObject*) {
  // Comes with the Open command.
}

void TForm1::Save1Click(TObject*) {
  // Comes with the Save command.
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
