#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qt_backend.h"

namespace classlib {

// The dialog starts in the folder of FileName when it names one, otherwise
// in InitialDir, otherwise in the working folder; never in a folder that an
// earlier dialog of the run happened to show.
bool detail::FileDialogOnScreen(TOpenDialog& d) {
  const QFileInfo offered(ToQString(d.FileName()));
  QString folder = ToQString(d.InitialDir);
  if (d.FileName().find(u'/') != String::npos) folder = offered.absolutePath();
  if (folder.isEmpty()) folder = QDir::currentPath();
  QFileDialog dialog(QApplication::activeWindow(), ToQString(d.Title), folder, ToQString(d.Filter));
  if (d.IsSaveDialog()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.OverwritePrompt);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!d.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(d.DefaultExt));
  if (!d.FileName().empty()) dialog.selectFile(offered.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  d.SetFileName(FromQString(dialog.selectedFiles().first()));
  return true;
}

// A list of the rows with a check box on each, under the headers; two
// buttons check all or none, and OK or Cancel close it. The names of the
// list and the buttons are what the test seam finds them by.
bool detail::CheckListDialogOnScreen(const TCheckListDialog& d, std::vector<bool>& checked) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("checkListDialog");
  dialog.setWindowTitle(ToQString(Translate(d.Title)));
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName("checkList");
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAlternatingRowColors(true);
  QStringList headers;
  for (const String& column : d.Columns) headers << ToQString(Translate(column));
  list->setColumnCount(static_cast<int>(headers.size()));
  list->setHeaderLabels(headers);
  QList<QTreeWidgetItem*> items;
  for (std::size_t i = 0; i < d.Rows.size(); ++i) {
    auto* item = new QTreeWidgetItem;
    for (std::size_t k = 0; k < d.Rows[i].size(); ++k) {
      item->setText(static_cast<int>(k), ToQString(d.Rows[i][k]));
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, i < checked.size() && checked[i] ? Qt::Checked : Qt::Unchecked);
    items.push_back(item);
  }
  list->addTopLevelItems(items);
  for (int k = 0; k < list->columnCount(); ++k) list->resizeColumnToContents(k);
  // Space checks and unchecks the current row, as a click on its box does.
  if (!items.isEmpty()) list->setCurrentItem(items.front());

  const auto check_all = [list](bool on) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      list->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  };
  auto* all = new QPushButton(ToQString(Translate(u"すべて選ぶ")), &dialog);
  all->setObjectName("checkAll");
  all->setAutoDefault(false);
  QObject::connect(all, &QPushButton::clicked, [check_all] { check_all(true); });
  auto* none = new QPushButton(ToQString(Translate(u"すべて外す")), &dialog);
  none->setObjectName("checkNone");
  none->setAutoDefault(false);
  QObject::connect(none, &QPushButton::clicked, [check_all] { check_all(false); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setText(ToQString(Translate(u"キャンセル")));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch();
  row->addWidget(buttons);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addLayout(row);
  dialog.resize(560, 420);
  if (dialog.exec() != QDialog::Accepted) return false;
  checked.assign(d.Rows.size(), false);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    checked[static_cast<std::size_t>(i)] = list->topLevelItem(i)->checkState(0) == Qt::Checked;
  }
  return true;
}

}  // namespace classlib
