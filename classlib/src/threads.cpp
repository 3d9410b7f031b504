// The toolkit-free part of work on a thread of its own: its start, its end
// told to the main thread, the waits in progress and the work still running.
#include "classlib/threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "toolkit.h"

namespace classlib {

namespace {

std::mutex running_mutex;
std::condition_variable running_changed;
int running = 0;  // work started and not yet returned, over every thread

// Main thread only.
std::vector<TWorkerThread*>& Waits() {
  static std::vector<TWorkerThread*> waits;
  return waits;
}

void CountRunning(int change) {
  {
    const std::lock_guard lock(running_mutex);
    running += change;
  }
  running_changed.notify_all();
}

}  // namespace

TWorkerThread::TWorkerThread(TExecute execute) : state_(std::make_shared<State>()) {
  CountRunning(+1);
  try {
    std::thread([state = state_, execute = std::move(execute)]() mutable {
      try {
        execute(state->terminated);
      } catch (...) {
        state->error = std::current_exception();
      }
      execute = nullptr;  // what the work holds goes before it counts as ended
      // What the work wrote is the main thread's once this has run there.
      Queue([state] {
        state->finished = true;
        if (state->wake) state->wake();
      });
      CountRunning(-1);
    }).detach();
  } catch (...) {
    CountRunning(-1);
    throw;
  }
}

TWorkerThread::~TWorkerThread() {
  if (!Finished()) Terminate();
}

void TWorkerThread::Terminate() {
  state_->terminated.store(true);
  if (state_->wake) state_->wake();
}

bool TWorkerThread::Terminated() const {
  return state_->terminated.load();
}

bool TWorkerThread::Finished() const {
  return state_->finished;
}

bool detail::WaitOutcome(const TWorkerThread& worker, const TWorkerThread::State& state) {
  if (worker.Terminated()) return false;
  if (state.error) std::rethrow_exception(state.error);
  return true;
}

detail::WaitScope::WaitScope(TWorkerThread& worker) : worker_(worker) {
  Waits().push_back(&worker_);
}

detail::WaitScope::~WaitScope() {
  std::erase(Waits(), &worker_);
}

void detail::EndWaits() {
  for (TWorkerThread* worker : std::vector<TWorkerThread*>(Waits())) worker->Terminate();
}

bool WorkersEnded(std::chrono::milliseconds most) {
  std::unique_lock lock(running_mutex);
  return running_changed.wait_for(lock, most, [] { return running == 0; });
}

}  // namespace classlib
