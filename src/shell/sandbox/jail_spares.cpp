/*
 * Keeps started but idle jails in a pool and passes a command to one over a Unix socket. prepare
 * counts what a slot lacks and queues starts on the single worker thread; start launches each jail
 * and puts it among the waiting ones, from which take removes it for a caller to hand a command
 * to. The mutex guards the waiting spares, the starts under way and the key wanted for each slot.
 * Ending a spare blocks until its process is reaped, so spares are moved out under the lock and
 * destroyed after it is released.
 */
#include "shell/sandbox/jail_spares.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "core/child_process.h"
#include "core/log.h"
#include "shell/sandbox/jail_request.h"
#include "shell/sandbox/status_pipe.h"

namespace velmoria::shell {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSpareSocketFd = 3;  // where spawn_program puts the extra descriptor

// Rounding up keeps the last fraction of a millisecond from becoming a zero timeout; a deadline
// already past gives 0, so poll still checks once without waiting.
int poll_left(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// Waits until `fd` is ready for `events`; false at the deadline or when only an error or hang-up came.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, poll_left(deadline));
    // A signal restarts the wait with the time that is left, so repeated signals cannot push the
    // deadline back.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    return (p.revents & events) != 0;
  }
}

// Sends the whole request, in pieces if the socket takes only part of it, with the three streams
// attached as SCM_RIGHTS so that the receiver gets descriptors of its own.
Expected<void, IoError> send_request(int socket, std::string_view request, const int (&streams)[3],
                                     Clock::time_point deadline) {
  // The buffer is written through a cmsghdr pointer, so it needs that type's alignment and not
  // just that of char.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof streams)] = {};
  iovec io{const_cast<char*>(request.data()), request.size()};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof streams);
  std::memcpy(CMSG_DATA(rights), streams, sizeof streams);
  bool first = true;
  while (!request.empty()) {
    if (!wait_ready(socket, POLLOUT, deadline)) return std::unexpected(IoError{"hand over to a spare jail", ETIMEDOUT});
    io = {const_cast<char*>(request.data()), request.size()};
    // The descriptors went with the first bytes; leaving the control data in place would send them
    // again with each later piece.
    if (!first) message.msg_control = nullptr, message.msg_controllen = 0;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
    // this process, and MSG_DONTWAIT leaves all waiting to wait_ready, which knows the deadline.
    ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(IoError::from_errno("hand over to a spare jail"));
    }
    first = false;
    request.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace

BoundStart bound_start(std::vector<std::string> argv, std::size_t tasks, std::uint64_t memory_bytes,
                       const std::string& joiner) {
  BoundStart start;
  // With no task bound, no joiner or no cgroup to be had, the start goes on with the plain command
  // line, and the memory bound is then not applied here either.
  if (tasks > 0 && !joiner.empty()) start.cgroup = JailCgroup::make(tasks, memory_bytes);
  if (start.cgroup) {
    // The result reads: joiner, "--join-cgroup" and a path for each cgroup, "--", then the
    // original argv. The joiner enters the cgroups before it becomes the jail, so the jail's
    // processes are counted from the first.
    start.argv = {joiner};
    for (const std::filesystem::path& procs : start.cgroup->joins()) start.argv.insert(start.argv.end(), {"--join-cgroup", procs.string()});
    start.argv.push_back("--");
  }
  start.argv.insert(start.argv.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
  return start;
}

JailSpare::JailSpare(pid_t pid, UniqueFd socket, SpareRecipe recipe, std::unique_ptr<JailCgroup> cgroup)
    : pid_(pid), socket_(std::move(socket)), recipe_(std::move(recipe)), cgroup_(std::move(cgroup)), started_(Clock::now()) {}

JailSpare::~JailSpare() {
  // After a hand-over the process belongs to the caller, who waits on the pid; killing it here
  // would end a running command.
  if (!handed_over_) end();
}

void JailSpare::end() {
  // The leader is ours and unreaped until here, so the group id still names its group.
  ::kill(-pid_, SIGKILL);
  // Reaping comes before the members are destroyed, so the cgroup is let go only after the leader
  // is gone.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  handed_over_ = true;  // nothing left to end
}

Expected<pid_t, IoError> JailSpare::hand_over(const std::vector<std::string>& args, const SpawnStreams& streams,
                                              std::chrono::milliseconds limit) {
  const std::string request = jail_request::encode(args);
  // This error and the one for the null device come before anything is sent, so the spare is left
  // waiting and is not ended here.
  if (request.empty()) return std::unexpected(IoError{"hand over to a spare jail: the command cannot be sent", EINVAL});
  UniqueFd null_in;
  int in = streams.in;
  // A descriptor of -1 cannot be passed over a socket, so a missing stdin becomes the null device.
  // Only stdin is replaced: the output streams must be open descriptors.
  if (in < 0) {
    null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_in) return std::unexpected(IoError::from_errno("open /dev/null"));
    in = null_in.get();
  }
  const int sent_streams[3] = {in, streams.out, streams.err};
  // One deadline covers both the sending and the answer, so a slow send leaves less time for the
  // launcher to reply.
  const auto deadline = Clock::now() + limit;
  auto failed = [&](IoError error) -> Expected<pid_t, IoError> {
    end();
    return std::unexpected(std::move(error));
  };
  if (auto sent = send_request(socket_.get(), request, sent_streams, deadline); !sent) return failed(sent.error());
  // The launcher answers once it holds the streams; an end instead means it never will.
  char answer = 0;
  // Stays -1 when no answer comes in time, which the check below reports as ETIMEDOUT; 0 means the
  // launcher closed its end and is reported as ECONNRESET.
  ssize_t got = -1;
  if (wait_ready(socket_.get(), POLLIN, deadline)) {
    do {
      got = ::recv(socket_.get(), &answer, 1, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
  }
  if (got != 1 || answer != jail_request::kReady)
    return failed(IoError{"hand over to a spare jail: it did not take the command", got == 0 ? ECONNRESET : ETIMEDOUT});
  // From here the destructor no longer kills the jail, but this object still holds the cgroup and
  // the socket the end is reported on, so it must be kept until the jail has ended.
  handed_over_ = true;
  return pid_;
}

std::optional<jail_status::CommandEnd> JailSpare::command_end() const {
  if (!handed_over_ || !socket_) return std::nullopt;
  return reported_end(socket_.get());
}

jail_status::Report JailSpare::report() const {
  jail_status::Report told;
  if (handed_over_ && socket_) told = read_report(socket_.get());
  // Either source is enough: a notice from the launcher stands even when the cgroup saw nothing or
  // there is none.
  told.process_limit = told.process_limit || (cgroup_ && cgroup_->reached_limit());
  told.out_of_memory = told.out_of_memory || (cgroup_ && cgroup_->ran_out_of_memory());
  return told;
}

// The sweep runs at a quarter of the idle time, held between 10 ms and 1 s: an idle time of 200 ms
// gives 50 ms, and the default minute gives 1 s rather than 15.
JailSpares::JailSpares(Limits limits)
    : limits_(limits),
      sweep_("jail-spares-idle", std::clamp<std::chrono::milliseconds>(limits.idle / 4, std::chrono::milliseconds(10), std::chrono::seconds(1)),
             std::clamp<std::chrono::milliseconds>(limits.idle / 4, std::chrono::milliseconds(10), std::chrono::seconds(1)),
             [this] { end_idle(); }) {
  sweep_.start();
}

JailSpares::~JailSpares() {
  // The sweep and the worker both change waiting_, so both are stopped before it is emptied;
  // otherwise a start finishing late could add a spare after the swap.
  sweep_.stop();
  worker_.shutdown();  // a start still queued is dropped; one under way finishes first
  std::vector<std::unique_ptr<JailSpare>> ending;
  {
    std::lock_guard lock(mutex_);
    ending.swap(waiting_);
  }
}

const std::shared_ptr<JailSpares>& JailSpares::for_process() {
  // Never destroyed: at exit the spares die with the process (bubblewrap dies with its parent),
  // and no thread is joined while others may still use them.
  static const auto* spares = new std::shared_ptr<JailSpares>(std::make_shared<JailSpares>());
  return *spares;
}

// The caller must hold the mutex, and should let the returned spares go only after releasing it,
// since destroying one waits for its process.
std::vector<std::unique_ptr<JailSpare>> JailSpares::take_outdated(const std::string& slot, const std::string& key) {
  std::vector<std::unique_ptr<JailSpare>> outdated;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if ((*it)->slot() == slot && (*it)->key() != key) {
      outdated.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return outdated;
}

std::unique_ptr<JailSpare> JailSpares::take(const std::string& slot, const std::string& key) {
  std::unique_ptr<JailSpare> found;
  std::vector<std::unique_ptr<JailSpare>> stale;
  {
    std::lock_guard lock(mutex_);
    wanted_[slot] = key;  // a spare of another key still being started is outdated too
    stale = take_outdated(slot, key);
    // Spares of this slot with another key were just removed, so matching the slot is enough; the
    // list is oldest first, so the first match is the oldest.
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& spare) { return spare->slot() == slot; });
    if (it != waiting_.end()) {
      found = std::move(*it);
      waiting_.erase(it);
    }
  }
  for (auto& spare : stale) retire(std::move(spare));
  return found;
}

namespace {

// A second recipe for another spare of the same start, with a lease of its own.
std::optional<SpareRecipe> another_of(const SpareRecipe& recipe) {
  // The lease is left empty here and cloned below, because that step can fail; each spare then
  // lets go of its own lease independently.
  SpareRecipe copy{recipe.slot,         recipe.key,          recipe.argv,  recipe.env, std::nullopt,
                   recipe.cgroup_tasks, recipe.joiner,       recipe.cgroup_memory};
  if (recipe.cache) {
    auto cache = recipe.cache->try_clone();
    if (!cache) {
      log_line("[jail] no second spare jail: {}", cache.error().display());
      return std::nullopt;
    }
    copy.cache = std::move(*cache);
  }
  return copy;
}

}  // namespace

void JailSpares::prepare_ahead(std::move_only_function<std::optional<SpareRecipe>()> recipe) {
  // The recipe is made on the worker, and prepare only queues further jobs there without waiting
  // for them, so the single thread cannot block on itself.
  worker_.post([this, recipe = std::move(recipe)]() mutable {
    if (auto made = recipe()) prepare(std::move(*made));
  });
}

void JailSpares::prepare(SpareRecipe recipe, UniqueFd after) {
  std::vector<SpareRecipe> starts;
  std::vector<std::unique_ptr<JailSpare>> stale;
  {
    std::lock_guard lock(mutex_);
    wanted_[recipe.slot] = recipe.key;
    stale = take_outdated(recipe.slot, recipe.key);
    // Counts starts under way by key and waiting spares by slot; the outdated ones are already
    // out, so both counts mean this key. With per_slot 2 and one spare waiting, one is missing and
    // one start is queued.
    std::size_t have = 0;
    if (auto it = starting_.find(recipe.key); it != starting_.end()) have = it->second;
    for (const auto& spare : waiting_) have += spare->slot() == recipe.slot ? 1 : 0;
    const std::size_t missing = have < limits_.per_slot ? limits_.per_slot - have : 0;
    // Begins at 1 because the recipe itself serves the last start. If a clone fails, the loop
    // stops but the original is still used, so one spare is started.
    for (std::size_t i = 1; i < missing; ++i) {
      auto another = another_of(recipe);
      if (!another) break;
      starts.push_back(std::move(*another));
    }
    if (missing > 0) starts.push_back(std::move(recipe));
    // Counted under the same lock as the check above, so a second prepare coming before the jobs
    // run sees these starts and does not queue them again.
    if (!starts.empty()) starting_[starts.front().key] += starts.size();
  }
  // Queued ahead of the wait below, so outdated spares are ended without being held up by the
  // fresh jail.
  for (auto& spare : stale) retire(std::move(spare));
  if (!starts.empty() && after)  // the jobs run in turn: the first one's wait holds back the others
    worker_.post([after = std::move(after)] { wait_ready(after.get(), POLLIN, Clock::now() + kStartNoticeLimit); });
  for (auto& start_recipe : starts)
    worker_.post([this, recipe = std::move(start_recipe)]() mutable { start(std::move(recipe)); });
}

void JailSpares::retire(std::unique_ptr<JailSpare> spare) {
  // A pool that has stopped drops the job, and with it the spare, which ends it there.
  worker_.post([spare = std::move(spare)]() mutable { spare.reset(); });
}

void JailSpares::start(SpareRecipe recipe) {
  // Copied because the recipe is moved into the spare, while the key is still needed afterwards,
  // also when the start fails.
  const std::string key = recipe.key;
  auto started = [&]() -> Expected<std::unique_ptr<JailSpare>, IoError> {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      return std::unexpected(IoError::from_errno("socket for a spare jail"));
    // Our copy of their end closes when this lambda returns, so the jail's side holds the other
    // end and its exit shows up on ours as end of stream.
    UniqueFd ours(ends[0]), theirs(ends[1]);
    UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_out) return std::unexpected(IoError::from_errno("open /dev/null"));
    std::vector<std::string> argv = recipe.argv;
    argv.insert(argv.end(), {"--await", std::to_string(kSpareSocketFd)});
    BoundStart bound = bound_start(std::move(argv), recipe.cgroup_tasks, recipe.cgroup_memory, recipe.joiner);
    // The first word is the joiner when a cgroup was made and the recipe's own program otherwise,
    // so the lookup has to follow bound_start.
    const std::string program = TRY(find_program(bound.argv.front(), recipe.env));
    // The group of its own is what lets JailSpare::end kill the jail by negative pid. Output goes
    // to the null device until a command brings its own streams.
    const pid_t pid = TRY(spawn_program(program, bound.argv, recipe.env, std::nullopt,
                                        SpawnStreams{-1, null_out.get(), null_out.get(), theirs.get()}, SpawnGroup::Own));
    return std::make_unique<JailSpare>(pid, std::move(ours), std::move(recipe), std::move(bound.cgroup));
  }();
  if (!started) log_line("[jail] no spare jail: {}", started.error().display());
  // Ended here, on this thread, once the lock is released: one made for a start that has changed
  // since, the slot's spares of an older start, the oldest past the bound.
  std::vector<std::unique_ptr<JailSpare>> ending;
  {
    std::lock_guard lock(mutex_);
    // Lowered for a failed start too; otherwise prepare would go on counting a spare that never
    // comes. Removing the entry at zero keeps old keys from piling up.
    if (auto it = starting_.find(key); it != starting_.end() && --it->second == 0) starting_.erase(it);
    if (!started) return;
    const std::string& slot = (*started)->slot();
    // If this start was for key A and take or prepare has since asked for B in the slot, the new
    // spare is already outdated and never joins the waiting ones.
    if (auto wanted = wanted_.find(slot); wanted == wanted_.end() || wanted->second != key) {
      ending.push_back(std::move(*started));
      return;
    }
    ending = take_outdated(slot, key);
    waiting_.push_back(std::move(*started));
    // The bound is over all slots, so a new spare can push out one of another workspace: with most
    // at 4, a fifth ends the one at the front.
    while (waiting_.size() > limits_.most) {
      ending.push_back(std::move(waiting_.front()));
      waiting_.erase(waiting_.begin());
    }
  }
}

void JailSpares::end_idle() {
  // Declared before the lock so that it is destroyed after it: the kills and waits then run on the
  // sweep's thread without holding up take or prepare.
  std::vector<std::unique_ptr<JailSpare>> idle;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (now - (*it)->started() >= limits_.idle) {
        idle.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::vector<pid_t> JailSpares::waiting_pids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const auto& spare : waiting_) pids.push_back(spare->pid());
  return pids;
}

std::size_t JailSpares::handed_over() const {
  std::lock_guard lock(mutex_);
  return handed_over_;
}

void JailSpares::count_hand_over() {
  // take does not raise this count, so it shows only the hand-overs a caller reports here.
  std::lock_guard lock(mutex_);
  ++handed_over_;
}

}  // namespace velmoria::shell
