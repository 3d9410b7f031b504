#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qt_backend.h"
#include "translation.h"

namespace classlib {

// ---- The user's language -------------------------------------------------

namespace detail {

namespace {

// The English catalog, compiled by lrelease from the translations and linked
// in as the resource TRANSLATION_EN (one context, "vestorn").
QTranslator& EnglishTranslator() {
  static QTranslator translator;
  return translator;
}

bool EnglishCatalog(std::u16string_view text, String& translated) {
  const QString found =
      EnglishTranslator().translate("vestorn", StringToUtf8(text).c_str(), nullptr, -1);
  if (found.isEmpty()) return false;
  translated = FromQString(found);
  return true;
}

}  // namespace

// The texts in English where the desktop's UI languages (LANGUAGE, else
// LC_ALL, LC_MESSAGES or LANG) ask for another language than Japanese, and
// the program has the catalog.
void ChooseLanguage() {
  std::vector<std::string> languages;
  for (const QString& language : QLocale::system().uiLanguages()) {
    languages.push_back(language.toStdString());
  }
  const auto catalog = FindResource("TRANSLATION_EN");
  QTranslator& translator = EnglishTranslator();
  if (WantsEnglish(languages) && catalog &&
      (!translator.isEmpty() ||
       translator.load(reinterpret_cast<const uchar*>(catalog->data()), int(catalog->size())))) {
    UseCatalog(&EnglishCatalog);
  } else {
    UseCatalog(nullptr);
  }
}

}  // namespace detail

// ---- The form's window ----------------------------------------------------

namespace detail {

namespace {

QIcon ToQIcon(std::string_view image) {
  QPixmap pixmap;
  pixmap.loadFromData(reinterpret_cast<const uchar*>(image.data()), uint(image.size()));
  return QIcon(pixmap);
}

// The local files among what is dragged, in their order.
std::vector<String> LocalFiles(const QMimeData* data) {
  std::vector<String> files;
  if (!data) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(FromQString(url.toLocalFile()));
  }
  return files;
}

class FormWindow : public QMainWindow {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!form_->CloseQuery()) {
      event->ignore();
      return;
    }
    event->accept();
    if (Application->MainForm() == form_) Application->Terminate();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (form_->OnDropFiles() && !LocalFiles(event->mimeData()).empty()) {
      event->acceptProposedAction();
    }
  }
  void dropEvent(QDropEvent* event) override {
    const std::vector<String> files = LocalFiles(event->mimeData());
    if (!form_->OnDropFiles() || files.empty()) return;
    event->acceptProposedAction();
    // Handled once the drop is over: the handler may ask questions, and the
    // file manager waits for the drop's end.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
          Dispatch(form_, [this, &files] {
            if (form_->OnDropFiles()) form_->OnDropFiles()(form_, files);
          });
        },
        Qt::QueuedConnection);
  }

 private:
  TForm* form_;
};

}  // namespace

ClientArea::ClientArea(TForm* form) : form_(form) {}

// Every change of size repaints the whole client area, shrinking too, so
// that OnPaint (and the layout it applies) follows each resize.
void ClientArea::resizeEvent(QResizeEvent*) {
  update();
}

void ClientArea::paintEvent(QPaintEvent*) {
  form_->Paint();
}

FormBackend::FormBackend(TForm* f) : form(f), window(new FormWindow(f)), client(new ClientArea(f)) {
  window->setCentralWidget(client);
  client->setAutoFillBackground(true);
  // The window may be made as small as the user likes.
  window->layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

FormBackend::~FormBackend() {
  delete window;
}

int FormBackend::MenuHeight(int width) const {
  QWidget* bar = window->menuWidget();
  if (!bar || bar->isHidden()) return 0;
  const int h = bar->heightForWidth(width);
  return h > 0 ? h : bar->sizeHint().height();
}

}  // namespace detail

// ---- TForm --------------------------------------------------------------------

namespace {

std::unique_ptr<detail::FormBackend> NewFormBackend(TForm* form) {
  if (!QApplication::instance()) {
    throw EInvalidOperation(u"Application->Initialize() must come before the first form");
  }
  return std::make_unique<detail::FormBackend>(form);
}

}  // namespace

TForm::TForm(TComponent* Owner) : TComponent(Owner), backend_(NewFormBackend(this)) {}

TForm::~TForm() {
  // Controls first: their widgets live inside the window.
  DestroyComponents();
  backend_.reset();
  if (auto* app = dynamic_cast<TApplication*>(Owner())) app->FormDestroyed(this);
}

void TForm::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  backend_->window->setWindowTitle(ToQString(caption_));
}

int TForm::Width() const {
  return backend_->window->frameGeometry().width();
}
int TForm::Height() const {
  return backend_->window->frameGeometry().height();
}

void TForm::SetWidth(int value) {
  QMainWindow* w = backend_->window;
  w->resize(std::max(1, value - (w->frameGeometry().width() - w->width())), w->height());
}

void TForm::SetHeight(int value) {
  QMainWindow* w = backend_->window;
  w->resize(w->width(), std::max(1, value - (w->frameGeometry().height() - w->height())));
}

int TForm::ClientWidth() const {
  return backend_->window->width();
}

int TForm::ClientHeight() const {
  return backend_->window->height() - backend_->MenuHeight(backend_->window->width());
}

void TForm::SetClientSize(int width, int height) {
  backend_->window->resize(width, height + backend_->MenuHeight(width));
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  backend_->window->setFont(ToQFont(font));
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    if (control && control->Parent() == this && control->ParentFont()) control->SetParentFont(true);
  }
}

void TForm::SetColor(TColor color) {
  color_ = color;
  QPalette palette = backend_->client->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  backend_->client->setPalette(palette);
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  QMenuBar* bar = backend_->window->menuBar();
  bar->clear();
  if (menu) {
    for (int i = 0; i < menu->Items->Count(); ++i) {
      bar->addAction(menu->Items->Items(i)->Backend().action);
    }
  }
  bar->setVisible(menu != nullptr);
}

void detail::SetFormIcon(TForm& form, std::string_view, std::string_view image) {
  form.Backend().window->setWindowIcon(ToQIcon(image));
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  on_drop_files_ = std::move(handler);
  backend_->window->setAcceptDrops(static_cast<bool>(on_drop_files_));
}

void TForm::Show() {
  backend_->window->show();
}
void TForm::Close() {
  backend_->window->close();
}
bool TForm::Visible() const {
  return backend_->window->isVisible();
}
void TForm::Invalidate() {
  backend_->client->update();
}

void detail::SetTabChain(TForm&, const std::vector<TControl*>& chain) {
  for (size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(chain[i - 1]->Backend().widget, chain[i]->Backend().widget);
  }
}

// ---- TApplication -------------------------------------------------------------

struct TApplication::Toolkit {
  std::string program;
  int argc = 1;
  char* argv[2] = {};
  std::unique_ptr<QApplication> app;
};

std::string detail::ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("vestorn") : path.string();
}

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {
  toolkit_->program = detail::ExecutablePath();
  title_ = Utf8ToString(std::filesystem::path(toolkit_->program).stem().string());
}

TApplication::~TApplication() {
  DestroyForms();
}

void TApplication::DestroyForms() {
  // The forms go while the toolkit is still there.
  for (Created& c : created_) c.reset_reference();
  created_.clear();
  DestroyComponents();
  main_form_ = nullptr;
  // The toolkit itself stays to the process's end: statics of its own that
  // it creates as it goes may already be gone here, and its destructor
  // would touch them.
  if (toolkit_->app) static QApplication* const kept [[maybe_unused]] = toolkit_->app.release();
}

void TApplication::Initialize() {
  if (!QApplication::instance()) {
    // Forms scale themselves to the screen's density; the toolkit's own
    // scaling on top would scale them twice.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
      qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    toolkit_->argv[0] = toolkit_->program.data();
    toolkit_->app = std::make_unique<QApplication>(toolkit_->argc, toolkit_->argv);
    // The forms must go before the toolkit's statics do, which are destroyed
    // before this object's destructor would run. The entry point destroys
    // them (DestroyForms); this handler, ahead of the statics registered
    // so far, is for programs that leave without doing so.
    static TApplication* owner = this;
    owner = this;
    std::atexit([] { owner->DestroyForms(); });
  }
  QApplication::setQuitOnLastWindowClosed(false);
  // The program keeps no state between runs. The toolkit's file dialog would
  // keep its last folder and history in the user's configuration: point its
  // settings at a place where no file can be made, so that nothing is read
  // or written.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  if (auto version = FindResource("VERSION")) {
    QApplication::setApplicationVersion(
        QString::fromUtf8(version->data(), qsizetype(version->size())));
  }
  if (auto icon = FindResource("MAINICON")) QApplication::setWindowIcon(detail::ToQIcon(*icon));
  detail::ChooseLanguage();
  if (InitProc) InitProc();
}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->Show();
  if (!quit_requested_) {
    running_ = true;
    QApplication::exec();
    running_ = false;
  }
  quit_requested_ = false;
}

void TApplication::Terminate() {
  quit_requested_ = true;
  if (running_) QCoreApplication::exit(0);
  detail::EndWaits();
}

void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void detail::MessageBoxOnScreen(const String& caption, const String& text) {
  QMessageBox box(QMessageBox::Critical, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

String WindowSystemProblem() {
  // Qt ends the program (abort) when it cannot reach the display it looks
  // for: a platform that needs none (offscreen) is fine.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = platform ? platform : "";
  const bool needs_display = chosen.empty() || chosen.starts_with("xcb");
  if (needs_display && !set("DISPLAY") && !(chosen.empty() && set("WAYLAND_DISPLAY"))) {
    return u"cannot open a display (DISPLAY is not set)";
  }
  return {};
}

TModalResult detail::MessageDlgOnScreen(const String& caption, const String& text, TMsgDlgType type,
                                        TMsgDlgButtons buttons) {
  const QMessageBox::Icon icon = type == TMsgDlgType::mtError         ? QMessageBox::Critical
                                 : type == TMsgDlgType::mtInformation ? QMessageBox::Information
                                                                      : QMessageBox::Question;
  const QMessageBox::StandardButtons shown =
      buttons == TMsgDlgButtons::mbYesNoCancel
          ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
          : QMessageBox::StandardButtons(QMessageBox::Ok);
  QMessageBox box(icon, ToQString(caption), ToQString(text), shown, QApplication::activeWindow());
  // The buttons in the text's language, as Windows words them.
  if (buttons == TMsgDlgButtons::mbYesNoCancel) {
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(ToQString(Translate(u"はい(&Y)")));
    box.button(QMessageBox::No)->setText(ToQString(Translate(u"いいえ(&N)")));
    box.button(QMessageBox::Cancel)->setText(ToQString(Translate(u"キャンセル")));
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TModalResult::mrYes;
    case QMessageBox::No:
      return TModalResult::mrNo;
    case QMessageBox::Ok:
      return TModalResult::mrOk;
    default:
      return TModalResult::mrCancel;
  }
}

int TScreen::PixelsPerInch() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
// The windows are repainted before the cursor comes back: the wait lasts
// until the user sees what the work changed.
TWaitCursor::~TWaitCursor() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->repaint();
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace classlib
