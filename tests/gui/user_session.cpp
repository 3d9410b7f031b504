// The program as a user meets it: the real file dialogs, answered from the
// program's own event loop, then the end of the program. Each argument is one
// step, taken in order:
//
//   open:PATH   File > Open; the dialog is accepted with PATH, or cancelled
//               when PATH is empty
//   save:PATH   File > Save, the same way
//   exit        File > Exit
//   close       the window's close box
//
// For each dialog it prints "open|save FOLDER NAME": the folder the dialog
// shows and the name it offers. The exit code is ProgramMain's.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "Unit1.h"
#include "classlib/testing.h"
#include "startup.h"

using namespace classlib;

namespace {

std::vector<std::string> steps;
size_t next_step = 0;
bool waiting_for_dialog = false;
int settled_ticks = 0;

void Answer(QFileDialog* dialog) {
  const std::string& step = steps[next_step];
  const std::string kind = step.substr(0, step.find(':'));
  const QString path = QString::fromStdString(step.substr(step.find(':') + 1));
  // With no name typed, the selection is the folder itself.
  const QStringList selected = dialog->selectedFiles();
  QString offered;
  if (!selected.isEmpty() && QFileInfo(selected.first()) != QFileInfo(dialog->directory().path())) {
    offered = QFileInfo(selected.first()).fileName();
  }
  std::printf("%s %s %s\n", kind.c_str(), qPrintable(dialog->directory().absolutePath()),
              qPrintable(offered));
  std::fflush(stdout);
  if (path.isEmpty()) {
    dialog->reject();
  } else {
    // As a user would: the path typed into the name field, then Return.
    auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name_field) {
      std::fprintf(stderr, "the dialog has no name field\n");
      std::exit(3);
    }
    name_field->setText(path);
    static_cast<QDialog*>(dialog)->accept();
  }
}

// Takes the next step once the previous one is done.
void Tick() {
  if (next_step >= steps.size()) return;
  if (waiting_for_dialog) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // The dialog lists its folder, and selects the offered name there, only
    // once the folder has been read: answer after that, as a user would.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list || list->model()->rowCount(list->rootIndex()) == 0) return;
    if (++settled_ticks < 5) return;
    settled_ticks = 0;
    Answer(dialog);
    waiting_for_dialog = false;
    ++next_step;
    return;
  }
  if (QApplication::activeModalWidget()) return;  // a dialog still closing
  if (!Form1->Open2->Enabled()) return;           // a file still opening
  const std::string& step = steps[next_step];
  if (step.rfind("open:", 0) == 0 || step.rfind("save:", 0) == 0) {
    waiting_for_dialog = true;
    testing::PostClick(step[0] == 'o' ? Form1->Open2 : Form1->Save1);
    return;
  }
  ++next_step;
  if (step == "exit") {
    testing::PostClick(Form1->Exit1);
  } else if (step == "close") {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { Form1->Close(); }, Qt::QueuedConnection);
  } else {
    std::fprintf(stderr, "unknown step %s\n", step.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  steps.assign(argv + 1, argv + argc);
  testing::InterceptMessageBoxes([](const testing::MessageBoxRecord& box) {
    std::printf("error %s\n", StringToUtf8(box.text).c_str());
    std::fflush(stdout);
  });
  InitProc = [] {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, Tick);
    timer->start(20);
  };
  return ProgramMain();
}
