#include "startup.h"

#include <string>
#include <string_view>

#include "Unit1.h"

using namespace classlib;

int ProgramMain() {
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& exception) {
    Application->ShowException(exception);
  } catch (...) {
    Application->ShowException(Exception(u""));
  }
  Application->DestroyForms();
  return 0;
}

int CommandLineMain(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      WriteConsoleText(
          "Usage: vestorn [--help | --version]\n"
          "Opens the window that turns the Placemarks of a KML file or KMZ archive into\n"
          "CSV rows: File > 開く (Open) shows the file and its rows, 保存 (Save) writes\n"
          "them as CSV. kml2csv does the same on the command line.\n");
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      WriteConsoleText("vestorn " + std::string(FindResource("VERSION").value_or("")) + "\n");
      return 0;
    }
  }
  if (const String problem = WindowSystemProblem(); !problem.empty()) {
    WriteConsoleText("vestorn: " + StringToUtf8(problem) + "\n", true);
    return 1;
  }
  return ProgramMain();
}
