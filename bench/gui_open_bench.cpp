// Times the window's Open command on one KML file (under Qt's offscreen
// platform on Linux, under Wine on Windows), with the window shown: from the
// press of the Open dialog's button until both panes have painted their first
// screen of the new text. Then times a resize of the window until both
// panes have painted again, and reports the process's peak memory. Last it
// times the View menu: the table chosen until it has painted, then Ctrl+End
// in it until it has painted the last rows, and the same for the text chosen
// again, with the memory resident beside each view, and a copy of every cell
// of the table.
#include <chrono>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "classlib/testing.h"
#include "process_memory.h"

using namespace classlib;
namespace t = classlib::testing;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double MiB(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vestorn_gui_open_bench FILE.kml\n");
    return 2;
  }
  const String path = Utf8ToString(argv[1]);
  bool failed = false;
  t::InterceptMessageBoxes([&](const t::MessageBoxRecord& box) {
    std::fprintf(stderr, "error: %s\n", StringToUtf8(box.text).c_str());
    failed = true;
  });
  Application->Initialize();
  Application->CreateForm(Form1);
  int paints1 = 0, paints2 = 0;
  bool cursor_at_paint = true;  // the wait cursor showed at each pane's first paint
  t::WatchPaints(*Form1->Memo1, [&] {
    if (paints1++ == 0) cursor_at_paint = cursor_at_paint && t::WaitCursorShown();
  });
  t::WatchPaints(*Form1->Memo2, [&] {
    if (paints2++ == 0) cursor_at_paint = cursor_at_paint && t::WaitCursorShown();
  });
  Form1->Show();
  // Both panes painted empty: the window is up.
  const auto up = Clock::now();
  while ((paints1 == 0 || paints2 == 0) && Seconds(Clock::now() - up) < 10) {
    Application->ProcessMessages();
  }
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  const long before_kib = ResidentKiB();

  // Dispatches events until both panes have painted since the counts were
  // last reset.
  auto until_painted = [&] {
    const auto from = Clock::now();
    while ((paints1 == 0 || paints2 == 0) && Seconds(Clock::now() - from) < 120) {
      Application->ProcessMessages();
    }
    return paints1 > 0 && paints2 > 0;
  };

  // The file is chosen in the system's own dialog; the time runs from the
  // press of its Open button.
  auto start = Clock::now();
  t::FillNextFileDialog(path, [&] {
    start = Clock::now();
    paints1 = paints2 = 0;
    cursor_at_paint = true;
  });
  Form1->Open2Click(Form1->Open2);  // the dialog, then reading, preparing, converting
  const auto command = Clock::now();
  if (!until_painted()) {
    std::fprintf(stderr, "the panes did not paint\n");
    return 1;
  }
  const auto shown = Clock::now();
  const bool cursor_until_painted = cursor_at_paint;
  if (failed) return 1;
  const long peak_kib = PeakKiB();

  // A later widening of the window, until both panes have painted again.
  const auto resize_start = Clock::now();
  paints1 = paints2 = 0;
  Form1->SetWidth(Form1->Width() + 300);
  Form1->Invalidate();
  const bool resized = until_painted();
  const auto resize_end = Clock::now();

  // The View menu: the table, then the text again, each chosen and then
  // scrolled to its end, each until painted.
  int grid_paints = 0;
  t::WatchPaints(*Form1->Grid1, [&] { ++grid_paints; });
  const auto until = [&](int& paints) {
    const auto from = Clock::now();
    while (paints == 0 && Seconds(Clock::now() - from) < 120) Application->ProcessMessages();
    return paints > 0;
  };
  const auto view = [&](TMenuItem* item, const TControl& pane, int& paints, double& chosen_s,
                        double& end_s) {
    paints = 0;
    const auto from = Clock::now();
    item->Click();
    bool painted = until(paints);
    const auto at = Clock::now();
    paints = 0;
    t::PressKey(pane, t::Key::End, false, true);
    painted = until(paints) && painted;
    chosen_s = Seconds(at - from);
    end_s = Seconds(Clock::now() - at);
    return painted;
  };
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  const long text_kib = ResidentKiB(), text_heap_kib = AllocatedKiB();
  double table_s = 0, table_end_s = 0, text_s = 0, text_end_s = 0;
  bool viewed = view(Form1->ViewTable1, *Form1->Grid1, grid_paints, table_s, table_end_s);
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  const long table_kib = ResidentKiB(), table_heap_kib = AllocatedKiB();
  // Every cell copied, as Ctrl+A, Ctrl+C copy them.
  t::PressKey(*Form1->Grid1, t::Key::A, false, true);
  const auto copy_start = Clock::now();
  t::PressKey(*Form1->Grid1, t::Key::C, false, true);
  const double copy_s = Seconds(Clock::now() - copy_start);
  const std::size_t copied = t::ClipboardText().size();
  viewed = view(Form1->ViewText1, *Form1->Memo1, paints1, text_s, text_end_s) && viewed;

  std::printf(
      "open %.3f s (command %.3f s, wait cursor %s), resize %.3f s%s, peak %.1f MiB "
      "(window before the open %.1f MiB, after the resize %.1f MiB): %lld source units, %d lines\n",
      Seconds(shown - start), Seconds(command - start),
      cursor_until_painted ? "until painted" : "gone before the panes painted",
      Seconds(resize_end - resize_start), resized ? "" : " (no repaint)", MiB(peak_kib),
      MiB(before_kib), MiB(PeakKiB()), static_cast<long long>(SourceLength),
      Form1->Memo1->Lines->Count());
  std::printf(
      "table %.3f s (then its end %.3f s), text %.3f s (then its end %.3f s)%s: ratio %.2f; "
      "resident with the text %.1f MiB, with the table %.1f MiB (%.3f x); allocated with the "
      "text %.1f MiB, with the table %.1f MiB (%.3f x): %d rows; copy %.3f s (%.1f MiB of "
      "UTF-16)\n",
      table_s, table_end_s, text_s, text_end_s, viewed ? "" : " (not painted)",
      (table_s + table_end_s) / (text_s + text_end_s), MiB(text_kib), MiB(table_kib),
      static_cast<double>(table_kib) / static_cast<double>(text_kib), MiB(text_heap_kib),
      MiB(table_heap_kib), static_cast<double>(table_heap_kib) / static_cast<double>(text_heap_kib),
      Form1->Grid1->RowCount(), copy_s, static_cast<double>(copied * 2) / 1048576.0);
  delete Form1;
  return 0;
}
