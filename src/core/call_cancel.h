// A run's Stop reaching the blocking call it is waiting on. The code that makes a slow call on a
// thread (a model request, a program that answers for the model) opens a scope with the run's
// cancel check; the HTTP client's transfers and the supervised child programs started on that
// thread poll it while they wait and give up once it answers true (a program's whole group gets
// SIGTERM, then SIGKILL half a second later). Scopes nest: the innermost one on the thread is
// asked, and closing it brings back the one outside.
#pragma once

#include <functional>

namespace velmoria {

class CallCancelScope {
 public:
  // `cancelled` must outlive the scope and be quick: it is asked from inside transfers.
  explicit CallCancelScope(const std::function<bool()>& cancelled);
  ~CallCancelScope();
  CallCancelScope(const CallCancelScope&) = delete;
  CallCancelScope& operator=(const CallCancelScope&) = delete;

 private:
  const std::function<bool()>* outer_;
};

// Whether this thread is inside a scope whose check can say stop.
bool call_cancel_watched();
// True when the innermost scope on this thread says its run was stopped; false outside any scope.
bool call_cancelled();

}  // namespace velmoria
