// Times the window's Open command on one KML file under the offscreen
// platform: from the click until both panes show their text.
#include <chrono>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "classlib/testing.h"

using namespace classlib;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vestorn_gui_open_bench FILE.kml\n");
    return 2;
  }
  const String path = Utf8ToString(argv[1]);
  bool failed = false;
  testing::InterceptMessageBoxes([&](const testing::MessageBoxRecord& box) {
    std::fprintf(stderr, "error: %s\n", StringToUtf8(box.text).c_str());
    failed = true;
  });
  testing::InterceptFileDialogs([&](TOpenDialog& dialog) {
    dialog.SetFileName(path);
    return true;
  });
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->ProcessMessages();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Form1->Open2Click(Form1->Open2);  // reads, prepares, converts
  const auto command = Clock::now();
  Application->ProcessMessages();  // the widgets take the panes' text
  const auto shown = Clock::now();
  if (failed) return 1;

  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf("open %.3f s (command %.3f s, widgets %.3f s): %lld source units, %d lines\n",
              seconds(shown - start), seconds(command - start), seconds(shown - command),
              static_cast<long long>(SourceLength), Form1->Memo1->Lines->Count());
  delete Form1;
  return 0;
}
