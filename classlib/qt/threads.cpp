// Work on a thread of its own on Qt: queued calls through the application
// object's event queue, and a wait that is a nested event loop.
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include "qt_backend.h"

namespace classlib {

void Queue(std::function<void()> method) {
  // Posting to an object of the main thread is safe from any thread.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [method = std::move(method)] { detail::Dispatch(nullptr, method); }, Qt::QueuedConnection);
}

namespace {

// The Esc key pressed in a form, whatever control has the focus there; a
// menu or a modal window that is up takes the key as its own.
class EscapeFilter : public QObject {
 public:
  EscapeFilter(QWidget* window, std::function<void()> on_escape)
      : window_(window), on_escape_(std::move(on_escape)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget()) {
      return false;
    }
    on_escape_();
    return true;
  }

 private:
  QWidget* window_;
  std::function<void()> on_escape_;
};

}  // namespace

bool TWorkerThread::WaitFor(TForm& form) {
  detail::WaitScope scope(*this);
  if (!Finished() && !Terminated()) {
    QEventLoop loop;
    state_->wake = [&loop] { loop.quit(); };
    EscapeFilter escape(form.Backend().window, [this] { Terminate(); });
    qApp->installEventFilter(&escape);
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, [this, &waiting] {
      waiting.setInterval(kWaitingInterval);
      if (OnWaiting) detail::Dispatch(nullptr, [this] { OnWaiting(nullptr); });
    });
    waiting.start(kWaitingDelay);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    struct Restore {
      State& state;
      ~Restore() {
        QApplication::restoreOverrideCursor();
        state.wake = nullptr;
      }
    } restore{*state_};
    while (!Finished() && !Terminated()) {
      loop.exec();
      // The loop left otherwise than by the wake: the application is ending
      // (QCoreApplication::exit ends every loop).
      if (!Finished() && !Terminated()) Terminate();
    }
  }
  return detail::WaitOutcome(*this, *state_);
}

}  // namespace classlib
