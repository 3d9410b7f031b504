// Work on a thread of its own on Windows: queued calls posted to a
// message-only window of the main thread, and a wait that is a message loop
// of its own, as the application's.
#include <map>
#include <memory>

#include "win32_backend.h"

namespace classlib {

namespace {

constexpr UINT kRunQueued = WM_APP + 3;

HWND queue_window = nullptr;
// The timers of the waits in progress, by their identifiers. Main thread only.
std::map<UINT_PTR, std::function<void()>>& Timers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

LRESULT CALLBACK QueueProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunQueued: {
      std::unique_ptr<std::function<void()>> method(
          reinterpret_cast<std::function<void()>*>(lparam));
      detail::Dispatch(nullptr, *method);
      return 0;
    }
    case WM_TIMER:
      if (const auto it = Timers().find(wparam); it != Timers().end()) {
        const std::function<void()> tick = it->second;  // the tick may end the wait
        tick();
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void detail::StartQueue() {
  if (queue_window) return;
  WNDCLASSW queue_class{};
  queue_class.lpfnWndProc = QueueProc;
  queue_class.hInstance = GetModuleHandleW(nullptr);
  queue_class.lpszClassName = L"TVestornQueue";
  RegisterClassW(&queue_class);
  queue_window = CreateWindowExW(0, queue_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!queue_window) throw EOutOfMemory();
}

void Queue(std::function<void()> method) {
  auto posted = std::make_unique<std::function<void()>>(std::move(method));
  if (PostMessageW(queue_window, kRunQueued, 0, reinterpret_cast<LPARAM>(posted.get()))) {
    posted.release();  // the window's now
  }
}

bool TWorkerThread::WaitFor(TForm& form) {
  detail::WaitScope scope(*this);
  if (!Finished() && !Terminated()) {
    // The dialog manager makes the Esc key a command to the form (IDCANCEL).
    detail::FormBackend& backend = form.Backend();
    static UINT_PTR next_timer = 1;
    const UINT_PTR timer = next_timer++;
    struct Restore {
      detail::FormBackend& backend;
      std::function<void()> escape;
      UINT_PTR timer;
      ~Restore() {
        KillTimer(queue_window, timer);
        Timers().erase(timer);
        backend.escape = std::move(escape);
        detail::ShowWorking(false);
      }
    } restore{backend, std::move(backend.escape), timer};
    backend.escape = [this] { Terminate(); };
    Timers()[timer] = [this, timer] {
      SetTimer(queue_window, timer, static_cast<UINT>(kWaitingInterval.count()), nullptr);
      if (OnWaiting) detail::Dispatch(nullptr, [this] { OnWaiting(nullptr); });
    };
    SetTimer(queue_window, timer, static_cast<UINT>(kWaitingDelay.count()), nullptr);
    detail::ShowWorking(true);
    // The work's end is a message posted to the queue's window, which
    // GetMessage returns: the flags are looked at after every message.
    while (!Finished() && !Terminated()) {
      MSG message;
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) {
        // WM_QUIT: the application's loop, outside, is to see it too.
        if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
        Terminate();
        break;
      }
      if (IsDialogMessageW(backend.window, &message)) continue;
      const TForm* main = Application->MainForm();
      if (main && main != &form && IsDialogMessageW(main->Backend().window, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return detail::WaitOutcome(*this, *state_);
}

}  // namespace classlib
