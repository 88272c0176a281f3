/*
 * Spawns the bridge, follows it until it exits and spawns it again, while callers read or steer it
 * from other threads. A start launches one detached thread that loops through spawn, reading
 * standard error to its end, reaping and back-off; for each spawn it launches a second thread that
 * polls the port file. They meet in one shared State: its mutex guards the changing fields and its
 * condition variable announces changes. A stop takes the child and its input out of that state and
 * waits outside the lock, so the supervising thread can notice the stop and leave.
 */
#include "whatsapp/supervisor.h"

#include <pthread.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app_paths.h"
#include "core/log.h"
#include "core/spawn.h"
#include "core/unique_fd.h"
#include "whatsapp/bridge_stderr.h"
#include "whatsapp/db_key.h"
#include "whatsapp/port_file.h"
#include "whatsapp/saved_state.h"

extern char** environ;

namespace velmoria::whatsapp {

namespace {

// Does nothing without a path. A file that is already gone is no error for the library call, and
// other failures are dropped, so callers can use this in the middle of a state change under the
// lock.
void remove_quietly(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
}

// The running bridge: its process (leading a group of its own) and a descriptor that becomes
// readable when it exits, so both the supervisor thread and a stop can wait for it without either
// reaping it behind the other's back.
class BridgeChild {
 public:
  // The child has not been waited for yet, so its id still belongs to it when the descriptor is
  // opened. If the system call fails, the descriptor is empty and exited_within falls back to
  // asking waitpid.
  explicit BridgeChild(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~BridgeChild() {
    // A child nobody waited for is killed and reaped rather than left as a zombie.
    if (!exited_within(std::chrono::milliseconds(0))) {
      kill();
      wait();
    }
  }
  BridgeChild(const BridgeChild&) = delete;
  BridgeChild& operator=(const BridgeChild&) = delete;

  pid_t pid() const { return pid_; }

  // Whether it exits within `limit`; it is reaped once it has.
  bool exited_within(std::chrono::milliseconds limit) {
    // The supervising thread and a stop can hold the same child. Whoever comes second finds the
    // exit already recorded and needs no second waitpid, which would no longer find the process.
    if (reaped()) return true;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      int r;
      do r = ::poll(&p, 1, static_cast<int>(limit.count()));
      while (r < 0 && errno == EINTR);
      // Zero means the limit passed, a negative result that poll failed; both are answered as not
      // exited.
      if (r <= 0) return false;
      // A readable process descriptor means the process has ended, so waitpid without WNOHANG has
      // a status to collect and does not hold the mutex for long.
      return reap(0);
    }
    // Without a process descriptor: ask now and every few milliseconds until the limit.
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (reap(WNOHANG)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Its wait status once it has exited; none when that cannot be obtained.
  std::optional<int> wait() {
    // poll takes a negative timeout as no limit, so with a process descriptor this blocks until
    // the exit.
    if (!exited_within(std::chrono::milliseconds(-1))) {
      std::lock_guard lock(mutex_);
      return status_;
    }
    std::lock_guard lock(mutex_);
    return status_;
  }

  // SIGKILL to its whole group. Only while it is not reaped, so its id cannot have been reused.
  void kill() {
    std::lock_guard lock(mutex_);
    if (!done_) ::kill(-pid_, SIGKILL);
  }

 private:
  bool reaped() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // The mutex is held across waitpid, so one caller collects the status and the others find it
  // stored, and kill() cannot run between the reaping and the setting of done_. With WNOHANG a
  // result of 0 means still running and leaves done_ false.
  bool reap(int flags) {
    std::lock_guard lock(mutex_);
    if (done_) return true;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == pid_) {
      status_ = status;
      done_ = true;
    } else if (r < 0) {
      done_ = true;  // not ours to wait for any more; its status is unknown
    }
    return done_;
  }

  pid_t pid_;
  UniqueFd pidfd_;
  std::mutex mutex_;
  // Once true it stays true: the system may then give the id to another process, so nothing may be
  // sent to pid_ any more.
  bool done_ = false;
  // Stays empty even after done_ is set when waitpid failed, so done_ and not this field tells
  // whether the child is gone.
  std::optional<int> status_;
};

// Inherited variables that are also in `added` are left out first, so a name never appears with
// both an old and a new value. With PORT=1 inherited and PORT set to 0 in `added`, the result
// holds just PORT=0. Inherited entries without an equals sign are passed on as they are.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& added) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view pair(*entry);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && added.contains(std::string(pair.substr(0, eq)))) continue;
    env.emplace_back(pair);
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);
  return env;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec keeps these ends out of other programs. If the bridge or another child inherited
// the write end of the bridge's input, closing ours would not give the bridge an end of input, and
// a stop would have to wait out its grace.
Expected<Pipe, IoError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe"));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct Spawned {
  std::shared_ptr<BridgeChild> child;
  UniqueFd input;   // write end of its standard input
  UniqueFd errors;  // read end of its standard error
};

// The bridge gets a group of its own because BridgeChild::kill signals the negative process id,
// which addresses a group. The ends handed to the child are locals and close on return: with our
// copy of the standard error write end gone, the reader sees the end of the stream once the
// bridge's side closes it. Standard output is discarded. Every failure on the way closes whatever
// was opened before it.
Expected<Spawned, IoError> spawn_bridge(const LaunchSpec& spec) {
  auto input = TRY(make_pipe());
  auto errors = TRY(make_pipe());
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_out) return std::unexpected(IoError::from_errno("open /dev/null"));
  const std::string program = spec.program.string();
  auto pid = TRY(spawn_program(program, {program}, child_environment(spec.env), spec.working_folder,
                               SpawnStreams{input.read.get(), null_out.get(), errors.write.get()}, SpawnGroup::Own));
  return Spawned{std::make_shared<BridgeChild>(pid), std::move(input.write), std::move(errors.read)};
}

}  // namespace

Json BridgePhase::to_json() const { return write_json(*this); }

// The macros must pick the case before a value is taken out. On Linux a status of 256 is a normal
// exit with code 1, while 9 is a death by signal 9. The abbreviation comes without its SIG prefix
// and is null for a signal that has no name, which then shows as a bare number.
std::string exit_description(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    const char* abbrev = ::sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (abbrev ? " (SIG" + std::string(abbrev) + ")" : std::string());
  }
  return "wait status " + std::to_string(wait_status);
}

LaunchSpec launch_spec(const Paths& paths, const std::filesystem::path& program, std::string_view db_key) {
  LaunchSpec spec;
  spec.program = program;
  spec.working_folder = paths.store;
  spec.port_file = paths.port_file();
  // Port 0 names no fixed port, so the real one has to come back through the port file that
  // watch_port reads. The values replace inherited variables of the same name when
  // child_environment merges them.
  spec.env = {
      {"WHATSAPP_API_TOKEN", api_token()},
      {"WHATSAPP_BACKUP_PATH", path_text(paths.store / "backups")},
      {"WHATSAPP_BRIDGE_HOST", "127.0.0.1"},
      {"WHATSAPP_BRIDGE_PORT", "0"},
      {"WHATSAPP_DAILY_SEND_LIMIT", std::to_string(kDailySendLimit)},
      {"WHATSAPP_DB_KEY", std::string(db_key)},
      {"WHATSAPP_DB_PATH", path_text(paths.store / "messages.db")},
      {"WHATSAPP_DEVICE_NAME", std::string(kDeviceName)},
      {"WHATSAPP_EXIT_WITH_PARENT", "true"},
      {"WHATSAPP_FULL_HISTORY", "true"},
      {"WHATSAPP_KEEP_VOICE_AUDIO", "false"},
      {"WHATSAPP_MEDIA_PATH", path_text(paths.media)},
      {"WHATSAPP_WHISPER_BACKEND", "off"},
  };
  return spec;
}

struct Supervisor::State {
  State(const Clock& c, SupervisorTimings t) : clock(c), timings(t) {}

  const Clock& clock;
  const SupervisorTimings timings;

  mutable std::mutex mutex;
  // Signalled on every change: cuts a back-off short on stop, wakes waiters and the destructor.
  mutable std::condition_variable changed;
  // Kept from the latest start so that a stop or a failure can remove the file without the launch
  // specification.
  std::optional<std::filesystem::path> port_file;
  BridgePhase phase;
  // Set while the supervising thread follows a spawned bridge. A stop moves it out, and the thread
  // clears it once standard error has ended, so it is empty during a back-off.
  std::shared_ptr<BridgeChild> child;
  UniqueFd input;
  // Raised by each start and each stop. A thread that finds a different number from its own has
  // been superseded.
  std::uint64_t generation = 0;
  // Raised when a bridge is spawned and again when its standard error ends, so the port watcher of
  // that bridge leaves even though the generation is unchanged.
  std::uint64_t run = 0;
  std::uint64_t spawns = 0;
  std::optional<std::uint16_t> port;
  std::vector<std::chrono::milliseconds> backoffs;
  // Threads launched and not yet finished; the destructor waits for zero.
  int live_threads = 0;

  // The caller holds the mutex. The port is given just in the running phase, as in
  // Supervisor::port().
  Supervisor::Snapshot snapshot_locked() const {
    Supervisor::Snapshot s;
    s.phase = phase;
    s.port = phase.kind == PhaseKind::Running ? port : std::nullopt;
    s.generation = generation;
    s.run = run;
    s.spawns = spawns;
    s.backoffs = backoffs;
    if (child) s.child_pid = child->pid();
    return s;
  }

  // Under the lock.
  void fail_locked(std::uint64_t gen, std::string_view code) {
    // A late failure of an old start must not change the phase of a newer one or remove its port
    // file.
    if (gen != generation) return;
    phase = BridgePhase::failed(code);
    port.reset();
    remove_quietly(port_file);
    changed.notify_all();
  }
};

namespace {

// Runs `body` on a detached thread counted in the state, so the supervisor's destructor can wait
// for every thread to end. Answers the error when the thread could not be created.
// `name` (at most 15 bytes) is what the thread shows in a process listing.
template <class Body>
std::optional<std::string> launch_thread(const std::shared_ptr<Supervisor::State>& state, const char* name, Body body) {
  {
    // Counted before the thread exists; if the thread counted itself, the destructor could see
    // zero and return while it was about to run. The catch below takes the count back when no
    // thread was made.
    std::lock_guard lock(state->mutex);
    ++state->live_threads;
  }
  try {
    // The thread owns a reference to the state, so the mutex it unlocks last is still there even
    // if the supervisor's destructor returns as soon as the count reaches zero.
    std::thread([state, name, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name);
      body();
      std::lock_guard lock(state->mutex);
      --state->live_threads;
      state->changed.notify_all();
    }).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    std::lock_guard lock(state->mutex);
    --state->live_threads;
    return e.what();
  }
}

void watch_port(const std::shared_ptr<Supervisor::State>& state, std::filesystem::path file, std::uint64_t gen,
                std::uint64_t run) {
  for (;;) {
    // The file is read without the lock, so a slow disk does not hold up other callers. The check
    // under the lock then throws away a port read for a bridge that has since ended or been
    // stopped.
    auto found = read_port_file(file);
    std::unique_lock lock(state->mutex);
    if (gen != state->generation || run != state->run) return;
    if (found) {
      state->port = *found;
      state->phase = BridgePhase::running();
      state->changed.notify_all();
      return;
    }
    // Other changes also signal the condition variable, but the predicate lets just a moved
    // generation or run end the pause early; the next round then returns at the check above.
    state->changed.wait_for(lock, state->timings.port_poll,
                            [&] { return gen != state->generation || run != state->run; });
  }
}

void supervise(const std::shared_ptr<Supervisor::State>& state, LaunchSpec spec, std::uint64_t gen) {
  int quick_exits = 0;
  for (;;) {
    const auto started = state->clock.steady_now();
    // The lock is held from the generation check until the child is stored. A stop therefore
    // either comes first and prevents the spawn, or comes after and finds a child to end; it
    // cannot slip between the two.
    std::unique_lock lock(state->mutex);
    if (gen != state->generation) return;
    // A port left by an earlier bridge would otherwise be taken by the watcher for the new one's.
    remove_quietly(spec.port_file);
    auto spawned = spawn_bridge(spec);
    // A program that cannot be started ends the supervision at once, without a back-off or another
    // try.
    if (!spawned) {
      log_line("[whatsapp] could not start the bridge: {}", spawned.error().display());
      state->phase = BridgePhase::failed(kBridgeWontStart);
      state->port.reset();
      state->changed.notify_all();
      return;
    }
    state->input = std::move(spawned->input);  // closes one left from before
    state->child = spawned->child;
    state->port.reset();
    const std::uint64_t run = ++state->run;
    ++state->spawns;
    state->changed.notify_all();
    lock.unlock();

    auto watcher = launch_thread(state, "whatsapp-port", [state, file = spec.port_file, gen, run] { watch_port(state, file, gen, run); });
    if (watcher) {
      log_line("[whatsapp] could not watch for the bridge's port: {}", *watcher);
      std::lock_guard failing(state->mutex);
      state->fail_locked(gen, kBridgeWontStart);
    }

    std::optional<std::string> remembered;
    bool port_known = false;
    // Reading is also how this thread waits for the bridge to end. Lines are consumed even after
    // the port is known, so the pipe does not fill up and block the bridge. Until then the latest
    // line that looks like an error is kept, for the log message below.
    read_stderr_lines(spawned->errors.get(), [&](std::string_view line) {
      if (port_known) return;
      {
        std::lock_guard peek(state->mutex);
        port_known = gen == state->generation && run == state->run && state->port.has_value();
      }
      if (!port_known && is_error_phrase_line(line)) remembered = remembered_line(line);
    });
    spawned->errors.reset();

    std::shared_ptr<BridgeChild> child = spawned->child;
    lock.lock();
    if (gen != state->generation) {
      lock.unlock();
      // A stop or a newer start owns what follows; the old child is only reaped here.
      child->wait();
      return;
    }
    // Raising the run sends this bridge's watcher away before the file is removed. Closing the
    // input asks a bridge that closed its standard error but still runs to exit, so that the wait
    // below can end.
    state->port.reset();
    state->input.reset();
    ++state->run;
    remove_quietly(spec.port_file);
    state->child.reset();
    state->changed.notify_all();
    lock.unlock();

    // Waited for without the state's lock, so phase queries and a stop are not held up meanwhile.
    auto status = child->wait();
    if (!status)
      log_line("[whatsapp] the bridge exited");
    else if (remembered)
      log_line("[whatsapp] the bridge exited ({}) before it listened: {}", exit_description(*status), *remembered);
    else
      log_line("[whatsapp] the bridge exited ({})", exit_description(*status));

    // With the default of 2 tolerated, the first and second quick exits in a row raise the count
    // to 1 and 2, and the third gives up. A run of at least `long_run` sets it back to 0.
    if (state->clock.steady_now() - started >= state->timings.long_run) {
      quick_exits = 0;
    } else if (quick_exits >= state->timings.quick_exits_tolerated) {
      std::lock_guard failing(state->mutex);
      state->fail_locked(gen, kBridgeKeepsStopping);
      return;
    } else {
      ++quick_exits;
    }

    lock.lock();
    // The lock was released while the child was reaped, so a stop may have come in between;
    // without this check its stopped phase would be overwritten with starting.
    if (gen != state->generation) return;
    state->phase = BridgePhase::starting();
    // The count is already updated here: with a unit of 1 s the pause is 1 s after a long run (1
    // << 0), 2 s after the first quick exit and 4 s after the second.
    const auto backoff = state->timings.backoff_unit * (1 << quick_exits);
    state->backoffs.push_back(backoff);
    state->changed.notify_all();
    state->changed.wait_for(lock, backoff, [&] { return gen != state->generation; });
  }
}

}  // namespace

Supervisor::Supervisor(const Clock& clock, SupervisorTimings timings)
    : state_(std::make_shared<State>(clock, timings)) {}

// The stop raises the generation, which makes each thread leave at its next check. Waiting for
// them matters because they use the clock, which the state holds by reference.
Supervisor::~Supervisor() {
  stop();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->live_threads == 0; });
}

Supervisor& Supervisor::process() {
  // Initialising a local static is thread-safe, so concurrent first calls share one object. As
  // just a pointer is static, process exit neither stops the bridge nor waits for threads through
  // the destructor.
  static Supervisor* supervisor = new Supervisor(Context::process().clock());
  return *supervisor;
}

BridgePhase Supervisor::phase() const {
  std::lock_guard lock(state_->mutex);
  return state_->phase;
}

std::optional<std::uint16_t> Supervisor::port() const {
  std::lock_guard lock(state_->mutex);
  if (state_->phase.kind != PhaseKind::Running) return std::nullopt;
  return state_->port;
}

void Supervisor::start(LaunchSpec spec) {
  std::uint64_t gen;
  {
    std::lock_guard lock(state_->mutex);
    // The check and the new phase share one lock, so of two simultaneous starts one goes ahead and
    // the other returns. Stopped and failed both allow a start.
    if (state_->phase.kind == PhaseKind::Starting || state_->phase.kind == PhaseKind::Running) return;
    gen = ++state_->generation;
    state_->phase = BridgePhase::starting();
    state_->port_file = spec.port_file;
    state_->changed.notify_all();
  }
  // Launched after the lock is released, because launch_thread takes the same mutex, which is not
  // recursive.
  auto failed = launch_thread(state_, "whatsapp-bridge", [state = state_, spec = std::move(spec), gen]() mutable {
    supervise(state, std::move(spec), gen);
  });
  if (failed) {
    log_line("[whatsapp] could not start the bridge's supervisor thread: {}", *failed);
    fail(gen, kBridgeWontStart);
  }
}

void Supervisor::stop() {
  std::shared_ptr<BridgeChild> child;
  UniqueFd input;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->phase = BridgePhase::stopped();
    state_->port.reset();
    remove_quietly(state_->port_file);
    // Taken out under the lock, then used outside it: the supervising thread needs the lock to see
    // the new generation. Both may wait for the same child, which BridgeChild allows.
    child = std::move(state_->child);
    input = std::move(state_->input);
    state_->changed.notify_all();
  }
  // The bridge exits when its input closes.
  input.reset();
  // Nothing to wait for when no bridge was started or a back-off was under way; the raised
  // generation already prevents a restart.
  if (!child) return;
  if (child->exited_within(state_->timings.stop_grace)) return;
  child->kill();
  child->wait();
}

void Supervisor::fail(std::uint64_t generation, std::string_view code) {
  std::lock_guard lock(state_->mutex);
  state_->fail_locked(generation, code);
}

Supervisor::Snapshot Supervisor::snapshot() const {
  std::lock_guard lock(state_->mutex);
  return state_->snapshot_locked();
}

// `done` is tried once before any waiting and is called with the lock held, so it must judge by
// the snapshot it is given; calling back into this supervisor would deadlock. The limit runs on
// the real steady clock, not on the supervisor's own.
bool Supervisor::wait_until(const std::function<bool(const Snapshot&)>& done, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_until(lock, until, [&] { return done(state_->snapshot_locked()); });
}

// Each step must succeed before the next, so a failed install, folder or key leaves the supervisor
// untouched. Success means that supervision was requested, not that the bridge listens: a later
// failure shows up in the phase.
Expected<std::filesystem::path, IpcError> start_bridge(const Paths& paths, const ReleaseSettings& release,
                                                       const auth::Keyring& keyring, Supervisor& supervisor) {
  auto installed = TRY(install(release, paths.bin));
  std::error_code ec;
  create_private_folders(paths.store, ec);
  if (ec) return std::unexpected(IpcError::io(IoError::from_errno("create " + paths.store.string(), ec.value())));
  auto key = TRY(ensure_db_key(keyring));
  supervisor.start(launch_spec(paths, installed.bridge, key));
  return installed.wheel;
}

std::optional<std::uint16_t> port() { return Supervisor::process().port(); }

}  // namespace velmoria::whatsapp

namespace velmoria::schema {

// Built by hand because the record's fields would describe a plain object with an optional reason.
// The tag and the field name here must match BridgePhase::fields(), which writes the JSON.
TypeDescription SchemaType<whatsapp::BridgePhase>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"BridgePhase", identity_value("BridgePhase", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "BridgePhase";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "kind";
    for (const auto& v : EnumTraits<whatsapp::PhaseKind>::variants) {
      // The phase is exported without documentation of its own; only the failed variant says more
      // than its name.
      VariantDescription variant{v.name, {}, VariantDescription::Data::None, {}};
      if (v.value == whatsapp::PhaseKind::Failed) {
        variant.docs = " The bridge failed; `reason` says why.";
        variant.data = VariantDescription::Data::Named;
        variant.fields.push_back(FieldDescription{"reason", "", false, SchemaType<std::string>::describe(registry)});
      }
      inner.variants.push_back(std::move(variant));
    }
    return NamedTypeDescription{"BridgePhase", whatsapp::BridgePhase::schema_docs, id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
