// Work on a thread of its own while the main thread goes on with its events:
// VCL's TThread and TThread::Queue, reduced to what a window needs to read a
// large file without freezing.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "classlib/forms.h"

namespace classlib {

// Runs `method` on the main thread from its event loop, after the events
// already waiting there, as VCL's TThread::Queue does; may be called from
// any thread once Application->Initialize() has run. An exception goes to
// the application's handling.
void Queue(std::function<void()> method);

// Work run on a thread of its own, started at once, as VCL's TThread runs its
// Execute. The main thread may wait for it while it goes on dispatching
// events (WaitFor): the windows repaint, their menus open, their handlers
// run. The work polls `Terminated` to stop early; it shares nothing with the
// main thread but what its function holds, so that work held up in a system
// call (opening a FIFO that no one writes to) may be left to end on its own.
class TWorkerThread {
 public:
  using TExecute = std::function<void(const std::atomic<bool>& Terminated)>;

  // Starts `execute` on a new thread. Throws std::system_error as
  // std::thread does.
  explicit TWorkerThread(TExecute execute);
  // Terminates the work unless it has finished, without waiting for it.
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Asks the work to stop, and ends a wait for it at once. Main thread only.
  void Terminate();
  bool Terminated() const;
  // The work has returned, and its end has reached the main thread after
  // what the work queued: what it wrote is the main thread's to read. Main
  // thread only.
  bool Finished() const;

  // Dispatches events until the work has finished (true), or until it is
  // terminated (false): by Terminate() from a handler (a Cancel button's),
  // by the Esc key pressed in `form` while no menu or modal window is up,
  // or by the application's end. A wait that is terminated returns at once,
  // whether or not the work has stopped. An exception that escaped the work
  // is thrown here, on the main thread, unless the work was terminated.
  // The pointer shows the application's "working in the background" form.
  bool WaitFor(TForm& form);
  // Runs on the main thread during WaitFor once the work has taken longer
  // than kWaitingDelay, then every kWaitingInterval until the wait ends: the
  // place to show how far the work has come.
  TNotifyEvent OnWaiting;
  static constexpr std::chrono::milliseconds kWaitingDelay{300};
  static constexpr std::chrono::milliseconds kWaitingInterval{100};

  struct State;  // what the thread and the object share

 private:
  std::shared_ptr<State> state_;
};

// Waits up to `most` for the work of every TWorkerThread to have returned;
// true once none runs. Work held up in a system call may never return: a
// program's end must then not destroy what that work could still touch.
bool WorkersEnded(std::chrono::milliseconds most);

}  // namespace classlib
