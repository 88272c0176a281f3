// What a command can reach besides its arguments: the managed state objects created by the setup
// hook (looked up by type), the event emitter, the context (environment, clock, folders) and the
// worker pools. One AppHandle lives for the whole process; tests build their own.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/context.h"
#include "core/json.h"
#include "core/pools.h"

namespace velmoria {

// Where events to the interface go: the window's script bridge, or the headless driver's output.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

class AppHandle {
 public:
  AppHandle(const Context& context, Pools& pools, std::shared_ptr<EventSink> events)
      : context_(context), pools_(pools), events_(std::move(events)) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const Context& context() const { return context_; }
  Pools& pools() const { return pools_; }
  void emit(std::string_view event, const Json& payload) const {
    if (events_) events_->emit(event, payload);
  }

  // Registers a shared state object under its type T (an interface type for plugins such as Opener).
  // The first registration of a type wins, like every set-once start-up step.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  template <class T>
  T* state() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The same object, shared: for a thread that may outlive the command that started it.
  template <class T>
  std::shared_ptr<T> shared_state() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  const Context& context_;
  Pools& pools_;
  std::shared_ptr<EventSink> events_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// A command parameter of type State<T> receives the managed object of type T.
template <class T>
class State {
 public:
  explicit State(T& value) : value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

// The window that sent an invocation.
struct CallingWindow {
  std::string label = "main";
  // The calling page was loaded from the application's embedded files (set by the bridge that
  // checked it); the shell's plugin commands answer only such pages.
  bool embedded_page = false;
};

}  // namespace velmoria
