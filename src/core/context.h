// The process's view of the outside world that tests replace: environment variables, the clock and
// the per-user folders. Code that reads any of these takes a Context instead of calling getenv(),
// system_clock::now() or $HOME directly.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // Every variable as "NAME=value", for a program that inherits the application's environment.
  virtual std::vector<std::string> entries() const = 0;
};

// The real process environment.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  std::vector<std::string> entries() const override;
};

// A fixed set of variables, for tests.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
  void set(std::string name, std::string value);
  void unset(const std::string& name);
  std::optional<std::string> get(std::string_view name) const override;
  std::vector<std::string> entries() const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> vars_;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = {}) : wall_(start) {}
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void advance(std::chrono::nanoseconds by);
  void set(std::chrono::system_clock::time_point to);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_{};
};

// Environment + clock, and the per-user folders derived from them (XDG base directories).
class Context {
 public:
  Context(std::shared_ptr<const Environment> env, std::shared_ptr<const Clock> clock)
      : env_(std::move(env)), clock_(std::move(clock)) {}

  // The real environment and clock; shared by the whole process.
  static const Context& process();

  const Environment& env() const { return *env_; }
  const Clock& clock() const { return *clock_; }
  std::optional<std::string> var(std::string_view name) const { return env_->get(name); }
  std::chrono::system_clock::time_point now() const { return clock_->now(); }

  // $HOME; the empty path when unset.
  std::filesystem::path home() const;
  // $XDG_DATA_HOME, else ~/.local/share. A relative XDG value is ignored, as the basedir rules say.
  std::filesystem::path data_home() const;
  // $XDG_CONFIG_HOME, else ~/.config.
  std::filesystem::path config_home() const;
  // $XDG_CACHE_HOME, else ~/.cache.
  std::filesystem::path cache_home() const;

 private:
  std::filesystem::path xdg(std::string_view var, std::string_view fallback) const;
  std::shared_ptr<const Environment> env_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace velmoria
