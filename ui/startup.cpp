#include "startup.h"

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
