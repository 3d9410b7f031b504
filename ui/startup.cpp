#include "startup.h"

#include <string>
#include <string_view>
#include <vector>

#include "Unit1.h"

using namespace classlib;

int ProgramMain(const std::vector<String>& files) {
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    if (!files.empty()) {
      // Opened in the window shown, as a chosen file: a failure is a box.
      Form1->Show();
      // Caught here so that a file that fails to open still leaves the window running; the outer
      // handler would skip Run.
      try {
        Form1->OpenFiles(files);
      } catch (const Exception& exception) {
        Application->ShowException(exception);
      }
    }
    Application->Run();
  } catch (const Exception& exception) {
    Application->ShowException(exception);
  } catch (...) {
    Application->ShowException(Exception(u""));
  }
  // Reached after a caught failure too, so the forms are destroyed either way.
  Application->DestroyForms();
  return 0;
}

int CommandLineMain(int argc, char** argv) {
  std::vector<String> files;
  bool options_end = false;
  for (const String& wide : ProgramArguments(argc, argv)) {
    if (options_end || wide.empty() || wide[0] != u'-') {
      files.push_back(wide);
      continue;
    }
    const std::string utf8 = StringToUtf8(wide);
    const std::string_view arg = utf8;
    if (arg == "--") options_end = true;
    if (arg == "--help" || arg == "-h") {
      WriteConsoleText(
          "Usage: vestorn [--help | --version]\n"
          "       vestorn [FILE]\n"
          "Opens the window that turns the Placemarks of a KML file or KMZ archive into\n"
          "CSV rows: File > 開く (Open) shows the file and its rows, 保存 (Save) writes\n"
          "them as CSV, and the Columns menu chooses the columns as kml2csv's options do.\n"
          "FILE, or a file dropped onto the window, is opened as 開く opens it.\n"
          "kml2csv does the same on the command line.\n");
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      WriteConsoleText("vestorn " + std::string(FindResource("VERSION").value_or("")) + "\n");
      return 0;
    }
    if (!options_end) {
      // A mistyped option is said, not taken for a file or passed over.
      WriteConsoleText(
          "vestorn: unknown option '" + utf8 + "'\nTry 'vestorn --help' for more information.\n",
          true);
      return 2;
    }
  }
  if (const String problem = WindowSystemProblem(); !problem.empty()) {
    WriteConsoleText("vestorn: " + StringToUtf8(problem) + "\n", true);
    return 1;
  }
  return ProgramMain(files);
}
