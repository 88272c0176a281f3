/*
 * Keeps a verified copy of the install folder across an update and puts it back when the new
 * version does not prove itself. Arming makes the copy, writes a marker and starts a watcher out
 * of that copy. Later a successful first paint releases the state, while too many counted starts
 * or the watcher's deadline lead to the same restore. The processes involved coordinate through
 * the marker in the state folder, which carries the versions, the arm id, the start count and the
 * relaunch stamp. The closing part maps the arm outcome to JSON and to its schema description.
 */
#include "reliability/update_rollback.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "crash/crash_capture.h"
#include "reliability/bundle_manifest.h"
#include "reliability/env_number.h"

extern char** environ;

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// Guards g_trust; update_trust hands out a copy, so callers hold no reference to the shared value
// once the lock is released.
std::mutex g_trust_mutex;
std::optional<PublicKey> g_trust;

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Accepts 1 to 64 characters: 1.4.0-beta.2+7 passes, while "1.4 beta" fails at the space. The cast
// matters because isalnum is undefined for negative char values.
bool usable_version(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string status_text(const ChildResult& r) {
  if (r.timed_out) return "timed out";
  if (r.exit_code) return fmt::format("exit status: {}", *r.exit_code);
  if (r.signal) return fmt::format("signal: {}", *r.signal);
  return "unknown status";
}

// "ditto" in the texts is the copy step: a copy that keeps modes, times and links.
Expected<void, std::string> copy_retained(const fs::path& from, const fs::path& to) {
  ChildOptions options;
  options.timeout = std::chrono::minutes(10);
  // The "--" ends option parsing, so a path that starts with a dash is not taken for a flag. When
  // the destination is an existing folder, cp places the source inside it, so the caller has to
  // clear the destination first.
  auto ran = run_child({"/bin/cp", "-a", "--", from.string(), to.string()}, options);
  if (!ran) return std::unexpected("spawn ditto: " + ran.error().os_text());
  if (!ran->succeeded()) {
    // An unsuccessful copy can leave part of a tree behind, so it is removed here. A removal error
    // is dropped, because the failure of cp is the one worth reporting.
    std::error_code ec;
    fs::remove_all(to, ec);
    return std::unexpected("ditto exited " + status_text(*ran) + ": " +
                           std::string(text::trim_unicode_whitespace(sanitize_for_log(ran->stderr_text))));
  }
  return {};
}

std::uint64_t window_ms_of(const Context& context) {
  std::uint64_t secs = env_u64(context, kVerifySecsVariable, 180);
  // Tested before multiplying, since more than 18446744073709551 seconds would wrap around in 64
  // bits and give a short window. A setting of 180 gives 180000 ms.
  if (secs > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
  return secs * 1000;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares a with the room left above b rather than adding first, because an unsigned sum would
  // wrap to a small value.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void set_update_trust(std::string_view public_key_setting) {
  std::lock_guard lock(g_trust_mutex);
  // A setting that does not parse clears any earlier key instead of keeping it. Arming with the
  // resulting empty trust ends as unprotected.
  if (auto key = read_public_key(public_key_setting)) g_trust = *key;
  else g_trust.reset();
}

std::optional<PublicKey> update_trust() {
  std::lock_guard lock(g_trust_mutex);
  return g_trust;
}

Expected<ArmStart, ArmOutcome> arm_start(const Context& context, std::string_view to_version,
                                         std::optional<Layout> installed) {
  using R = UnarmedReason;
  if (variable_present(context, kDisableRollbackVariable))
    return std::unexpected(ArmOutcome::unprotected(
        R::disabled, "automatic rollback is switched off (" + std::string(kDisableRollbackVariable) + ")"));
  // Trimmed before the character rule, so surrounding whitespace does not fail it. The trimmed
  // text goes into the marker and is later compared exactly with the running version.
  std::string_view version = text::trim_unicode_whitespace(to_version);
  if (!usable_version(version))
    return std::unexpected(ArmOutcome::unprotected(
        R::invalid_version, "the update did not name a usable version, so it cannot be tracked"));
  if (!installed)
    return std::unexpected(ArmOutcome::unprotected(
        R::not_a_bundle, "this build is not running from an installed app folder, so there is nothing to retain"));
  // Passes on the identity that boot_backstop_for recorded with set_running_exec. If there is
  // none, arm_retain skips its check for a pending install.
  return ArmStart{*installed, running_exec(), std::string(version)};
}

// The steps run in the order copy, verify, marker, watcher. A failure up to and including the
// marker tries to remove the new copy; a failure to start the watcher leaves the copy and the
// marker in place, because the start-up count works without it.
ArmOutcome arm_retain(const ArmStart& start, const Context& context, std::string_view running_version,
                      const std::optional<PublicKey>& trust) {
  using R = UnarmedReason;
  const Layout& layout = start.layout;
  const std::string& to = start.to_version;
  // perform_rollback adds the failed version to this list. It is consulted before the disk work,
  // and by exact text, so a later version is still accepted.
  auto blocked = read_blocked(layout.state_dir);
  if (std::find(blocked.begin(), blocked.end(), to) != blocked.end())
    return ArmOutcome::blocked(to + " already failed to start on this machine and was rolled back. It will not be "
                                    "installed again.");
  if (start.launch) {
    // If the executable on disk is no longer the one recorded at start, the folder already holds
    // another build. Copying it would keep a build that has not proved itself under the running
    // version's name. An unreadable executable is treated the same way.
    auto now = ExecIdentity::read(layout.exe());
    if (!now || *now != *start.launch)
      return ArmOutcome::unprotected(R::install_pending,
                                     "an update is already installed and waiting for a restart, so there is no started "
                                     "version to keep a copy of. The update can still install.");
  }
  std::error_code ec;
  create_private_folders(layout.state_dir, ec);
  if (ec)
    return ArmOutcome::unprotected(R::state_dir, "cannot create " + layout.state_dir.string() + ": " + ec.message() +
                                                     ". The update can still install, but it cannot be rolled back "
                                                     "automatically.");
  const fs::path previous = layout.state_dir / kRetainedName;
  auto retain = [&]() -> Expected<void, std::string> {
    std::error_code exists_error;
    // symlink_status does not follow links, so even a dangling link under this name counts as
    // present and is removed before the copy.
    if (fs::exists(fs::symlink_status(previous, exists_error))) {
      std::error_code remove_error;
      fs::remove_all(previous, remove_error);
      if (remove_error) return std::unexpected("clear stale retained: " + remove_error.message());
    }
    TRY_VOID(copy_retained(layout.bundle, previous));
    // perform_rollback makes the same test before it restores, so a copy without this folder would
    // be of no use later.
    if (!is_folder(previous / "bin")) {
      std::error_code ignored;
      fs::remove_all(previous, ignored);
      return std::unexpected(std::string("retained copy is not a well-formed bundle"));
    }
    return {};
  }();
  if (!retain)
    return ArmOutcome::unprotected(R::retain, "could not retain the current version: " + retain.error() +
                                                  ". The update can still install, but it cannot be rolled back "
                                                  "automatically.");
  // Checks the copy and not the running folder, so damage done while copying is caught too.
  // Without a key nothing can be checked, and the copy is dropped just as after a failed
  // verification.
  auto verified = [&]() -> Expected<void, VerifyFailure> {
    if (!trust) return std::unexpected(VerifyFailure{"key", "this build carries no update verification key"});
    return verify_bundle(previous, *trust);
  }();
  if (!verified) {
    fs::remove_all(previous, ec);
    return ArmOutcome::unprotected(R::verify, "the retained copy does not verify (" + verified.error().status +
                                                  "): " + verified.error().text +
                                                  ". Restoring it could not have helped, so it was discarded rather "
                                                  "than kept as a net that does not work. The update can still install.");
  }
  // The zero in boot_attempts later tells sentinel_deadline that the new version has not counted a
  // start. exec_before lets it see whether the executable was replaced at all.
  PendingVerify marker;
  marker.arm_id = mint_arm_id(context);
  marker.from_version = std::string(running_version);
  marker.to_version = to;
  marker.app_path = layout.bundle.string();
  marker.exec_before = ExecIdentity::read(layout.exe());
  marker.boot_attempts = 0;
  marker.armed_at = crash::now_iso(context);
  // Has to be on disk before the watcher starts, because the watcher reads the marker at once and
  // ends when it is absent or carries another arm id.
  if (auto written = write_marker(layout.state_dir, marker); !written) {
    fs::remove_all(previous, ec);
    return ArmOutcome::unprotected(R::marker, "could not write the pending-verify marker: " + written.error());
  }
  if (auto spawned = spawn_sentinel(layout, marker.arm_id); !spawned)
    return ArmOutcome::unprotected(R::sentinel,
                                   "the previous version is retained and the backstop is armed, but the watchdog "
                                   "process could not start (" +
                                       spawned.error() +
                                       "), so a build that never launches at all will need the manual path in "
                                       "docs/update-rollback.md.");
  return ArmOutcome::armed(marker.from_version + " retained; " + to +
                           " must complete one successful start or it is rolled back automatically.");
}

Expected<void, std::string> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A session of its own: the child outlives this process and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The child gets an empty signal mask and default handling for the signals in the full set, so
  // signals blocked or ignored in this process do not stay that way in it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must live until posix_spawn returns. The first entry is the program path, and the list
  // ends with a null pointer.
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error code instead of setting errno. The child inherits this process's
  // environment, including the rollback variables.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(os_error(rc));
  return {};
}

Expected<void, std::string> spawn_sentinel(const Layout& layout, const std::string& arm_id) {
  // The watcher runs from the retained copy because the installed folder is the one being
  // replaced. sentinel_plan also insists that its program lies in a folder with the retained name.
  const fs::path program = layout.state_dir / kRetainedName / "bin" / layout.exe_name;
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return std::unexpected("no retained executable at " + program.string());
  auto spawned = spawn_detached(program, {std::string(kSentinelFlag), arm_id});
  if (!spawned) return std::unexpected("spawn: " + spawned.error());
  return {};
}

// The stamp moves the watcher from its long wait for a relaunch to the much stricter verification
// window.
void stamp_relaunch(const Layout& layout, std::string_view version, const Context& context) {
  auto marker = own_marker(layout);
  if (!marker || marker->to_version != version) return;
  marker->relaunch_requested_at = crash::now_iso(context);
  if (auto written = write_marker(layout.state_dir, *marker); !written)
    log_line("[update-rollback] could not stamp the relaunch: {}", written.error());
}

// Tries a single exchange first and falls back to two renames. Whether or not the restore works,
// the event is appended, the failed version is blocked and the marker is cleared, so the same
// marker does not start a second attempt.
Expected<void, std::string> perform_rollback(const Layout& layout, const PendingVerify& marker, std::string_view trigger,
                                             const Context& context) {
  const fs::path previous = layout.state_dir / kRetainedName;
  const fs::path failed = layout.state_dir / kFailedName;
  std::error_code ec;
  Expected<void, std::string> restored = [&]() -> Expected<void, std::string> {
    // Tested before the installed folder is touched, so a missing or malformed copy leaves that
    // folder as it was.
    if (!is_folder(previous / "bin")) return std::unexpected(std::string("no well-formed retained bundle to restore"));
    struct stat st {};
    // When nothing can be found at the install path there is nothing to set aside, and the copy is
    // simply moved in.
    if (::lstat(layout.bundle.c_str(), &st) != 0) {
      if (::rename(previous.c_str(), layout.bundle.c_str()) != 0) return std::unexpected("move-in: " + os_error(errno));
      return {};
    }
    // The exchange swaps both names in one step, so the install path is not empty in between. Like
    // the plain renames it needs both folders on the same filesystem. Afterwards the failed
    // version sits under the retained name and is moved aside; an error there is ignored because
    // the restore is already done.
    if (::renameat2(AT_FDCWD, layout.bundle.c_str(), AT_FDCWD, previous.c_str(), RENAME_EXCHANGE) == 0) {
      fs::remove_all(failed, ec);
      fs::rename(previous, failed, ec);
      return {};
    }
    // The error text is taken right away, since the calls that follow can overwrite errno.
    std::string swap_error = os_error(errno);
    // A rename cannot replace a folder that has contents, so leftovers under this name are cleared
    // first.
    fs::remove_all(failed, ec);
    if (::rename(layout.bundle.c_str(), failed.c_str()) != 0)
      return std::unexpected("swap unavailable (" + swap_error + "); move-aside failed: " + os_error(errno));
    if (::rename(previous.c_str(), layout.bundle.c_str()) != 0) {
      // Saved before the rename that puts the original back, which can change errno.
      std::string move_in_error = os_error(errno);
      ::rename(failed.c_str(), layout.bundle.c_str());
      return std::unexpected("swap unavailable (" + swap_error + "); move-in failed and the original was put back: " +
                             move_in_error);
    }
    return {};
  }();

  RollbackEvent event;
  event.outcome = restored ? kOutcomeRolledBack : kOutcomeRollbackFailed;
  event.trigger = std::string(trigger);
  event.failed_version = marker.to_version;
  event.restored_version = marker.from_version;
  if (!restored) event.error = restored.error();
  event.occurred_at = crash::now_iso(context);
  append_event(layout.state_dir, event);
  block_version(layout.state_dir, marker.to_version);
  // The marker goes last. If the process stops just before this, the restored version finds a
  // marker naming another version at its next start and clears it there.
  clear_marker(layout.state_dir);

  if (restored) {
    // The folder is deleted only after a successful restore. After a failed one it may hold the
    // original, if putting that back failed as well.
    fs::remove_all(failed, ec);
    log_line("[update-rollback] restored {} over the failed {} ({}); relaunching", marker.from_version, marker.to_version,
             trigger);
    (void)spawn_detached(layout.exe(), {});
    return {};
  }
  log_line("[update-rollback] RESTORE FAILED for {} -> {}: {}. The machine may need the manual path in "
           "docs/update-rollback.md.",
           marker.from_version, marker.to_version, restored.error());
  return restored;
}

BackstopOutcome boot_backstop(const Context& context, std::string_view running_version) {
  if (variable_present(context, kDisableRollbackVariable)) return BackstopOutcome::nothing;
  auto layout = installed_bundle();
  if (!layout) return BackstopOutcome::nothing;
  return boot_backstop_for(*layout, context, running_version);
}

BackstopOutcome boot_backstop_for(const Layout& layout, const Context& context, std::string_view running_version) {
  // Recorded before looking for a marker, so a later arming has the identity even when no update
  // is pending.
  set_running_exec(ExecIdentity::read(layout.exe()));
  std::uint64_t max = env_u64(context, kMaxBootsVariable, 3);
  // The count stops at the 32-bit maximum, so a higher limit could not be reached and rollback
  // would never trigger; 3 is used instead.
  if (max > 0xffffffffull) max = 3;
  auto marker = own_marker(layout);
  if (!marker) return BackstopOutcome::nothing;
  // The count belongs to the version named in the marker and says nothing about another one, so
  // the state is cleaned up and no restore is made.
  if (marker->to_version != running_version) {
    log_line("[update-rollback] a pending-verify marker names a version that is not running — clearing it");
    cleanup_state(layout.state_dir);
    return BackstopOutcome::cleared;
  }
  // Compares the earlier starts before adding this one. With a limit of 3, the first three starts
  // find 0, 1 and 2 and write 1, 2 and 3; the fourth finds 3 and restores.
  if (marker->boot_attempts >= max) {
    return perform_rollback(layout, *marker, "boot_backstop", context) ? BackstopOutcome::restored
                                                                        : BackstopOutcome::restore_failed;
  }
  // Counted before the start has proved itself, so one that breaks off later still counts.
  // verify_first_paint_for clears the state once a start succeeds.
  if (marker->boot_attempts < 0xffffffffu) ++marker->boot_attempts;
  log_line("[update-rollback] start {} of {} for the unverified {}", marker->boot_attempts, max, marker->to_version);
  (void)write_marker(layout.state_dir, *marker);
  return BackstopOutcome::counted;
}

void verify_first_paint(const Context& context, std::string_view running_version) {
  if (variable_present(context, kDisableRollbackVariable)) return;
  auto layout = installed_bundle();
  if (!layout) return;
  verify_first_paint_for(*layout, context, running_version);
}

// A paint by a version other than the marked one changes nothing. For the marked version the
// cleanup also ends the watcher, whose next poll no longer finds its marker.
void verify_first_paint_for(const Layout& layout, const Context&, std::string_view running_version) {
  auto marker = own_marker(layout);
  if (!marker || marker->to_version != running_version) return;
  log_line("[update-rollback] {} completed a successful start — update verified, retained bundle released",
           marker->to_version);
  cleanup_state(layout.state_dir);
}

// Derives the folders from the place of the executable and then requires the marker to agree with
// them. A mismatch gives no plan, and run_sentinel ends without changing anything.
std::optional<SentinelPlan> sentinel_plan(const fs::path& executable, const Context& context) {
  auto retained = bundle_root_of(executable);
  if (!retained || retained->filename() != kRetainedName) return std::nullopt;
  fs::path state_dir = retained->parent_path();
  if (state_dir.filename() != kStateFolderName || !is_folder(state_dir)) return std::nullopt;
  std::string exe_name = executable.filename().string();
  if (exe_name.empty()) return std::nullopt;
  auto marker = read_marker(state_dir);
  if (!marker) return std::nullopt;
  fs::path app_path(marker->app_path);
  fs::path install_folder = state_dir.parent_path();
  if (install_folder.empty() || app_path.filename().empty()) return std::nullopt;
  // The installed folder must sit beside the state folder. With the state folder directly in /opt,
  // an app_path of /opt/app passes and /srv/app does not, so a marker cannot direct the restore to
  // another place. A path with a trailing slash has an empty filename and was already refused
  // above.
  if ((install_folder / app_path.filename()).lexically_normal() != app_path.lexically_normal()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(app_path / "bin" / exe_name, ec)) return std::nullopt;
  auto layout = Layout::make(app_path, exe_name);
  if (!layout) return std::nullopt;
  return SentinelPlan{state_dir, *layout, window_ms_of(context)};
}

// Keeps a reference to the clock, which must outlive the watch. The first mark is taken here, so
// the first credit covers the time since construction.
SentinelWatch::SentinelWatch(fs::path state_dir, std::string arm_id, std::uint64_t window_ms, const Clock& clock)
    : state_dir_(std::move(state_dir)), arm_id_(std::move(arm_id)), window_ms_(window_ms), clock_(clock),
      mark_(clock.steady_now()) {}

SentinelWatch::Step SentinelWatch::poll() {
  // Read again on each poll because other processes clear, stamp or replace the marker. A
  // different arm id means that another arming has taken over, so this watcher ends.
  marker_ = read_marker(state_dir_);
  if (!marker_ || marker_->arm_id != arm_id_) return Step::end;
  if (marker_->relaunch_requested_at) return window_wait_ >= window_ms_ ? Step::deadline : Step::wait;
  // With a limit of 86,399,999 ms, a credited total of exactly 24 hours (86,400,000 ms) ends the
  // watch and one millisecond less still waits.
  return relaunch_wait_ > kRelaunchWaitMs ? Step::end : Step::wait;
}

void SentinelWatch::credit() {
  auto now = clock_.steady_now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark_).count();
  mark_ = now;
  // The cap keeps a long pause of the process from using up the window. A gap of one hour adds
  // only 2000 ms, while an ordinary poll adds about 500 ms, so a window of 180000 ms takes at
  // least 90 credits.
  std::uint64_t credit = std::min<std::uint64_t>(elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0, kMaxCreditMs);
  // Goes by the marker from the latest poll, so the interval in which the stamp arrives still
  // counts towards the relaunch wait.
  if (marker_ && marker_->relaunch_requested_at) window_wait_ = saturating_add(window_wait_, credit);
  else relaunch_wait_ = saturating_add(relaunch_wait_, credit);
}

void sentinel_deadline(const SentinelPlan& plan, const PendingVerify& marker, const Context& context) {
  // A counted start shows that the new version got as far as boot_backstop_for, so later starts
  // decide about it there and the watcher stands down.
  if (marker.boot_attempts != 0) return;
  // An unchanged executable means the update was not installed, and a restore would block a
  // version that never ran. If either identity is missing the question stays open and the restore
  // goes ahead.
  if (marker.exec_before) {
    auto now = ExecIdentity::read(plan.installed.exe());
    if (now && *now == *marker.exec_before) {
      log_line("[update-rollback] deadline reached but the installed executable is unchanged — no update was "
               "installed, nothing to roll back");
      clear_marker(plan.state_dir);
      return;
    }
  }
  log_line("[update-rollback] {} never reported a successful start within {}ms — restoring {}", marker.to_version,
           plan.window_ms, marker.from_version);
  (void)perform_rollback(plan.installed, marker, "sentinel", context);
}

// Polls before the first sleep, so a marker that is already gone ends the process at once. Credit
// follows each sleep and takes effect at the next poll.
int run_sentinel(std::string_view arm_id, const Context& context) {
  if (variable_present(context, kDisableRollbackVariable)) return 0;
  auto executable = running_executable();
  if (!executable) return 0;
  auto plan = sentinel_plan(*executable, context);
  if (!plan) return 0;
  SentinelWatch watch(plan->state_dir, std::string(arm_id), plan->window_ms, context.clock());
  for (;;) {
    switch (watch.poll()) {
      case SentinelWatch::Step::end: return 0;
      // poll answers deadline only after it has found a marker with this arm id, so there is a
      // value to dereference here.
      case SentinelWatch::Step::deadline: sentinel_deadline(*plan, *watch.marker(), context); return 0;
      case SentinelWatch::Step::wait: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(SentinelWatch::kPollMs));
    watch.credit();
  }
}

}  // namespace velmoria::reliability

namespace velmoria {

JsonResult<reliability::ArmOutcome> JsonCodec<reliability::ArmOutcome>::read(const Json& j) {
  using O = reliability::ArmOutcome;
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct ArmOutcome"));
  // A missing status becomes an empty string, matches no case and ends in the error below. A
  // missing detail is accepted as empty text.
  auto status = j.value("status", std::string());
  auto detail = j.value("detail", std::string());
  if (status == "armed") return O::armed(detail);
  if (status == "blocked") return O::blocked(detail);
  if (status == "unprotected") {
    // The reason is read for this status alone. A missing one is passed on as null, and an error
    // from reading it is returned to the caller.
    auto reason = TRY(read_json<reliability::UnarmedReason>(j.value("reason", Json())));
    return O::unprotected(reason, detail);
  }
  return std::unexpected(JsonReadError{"unknown ArmOutcome status `" + status + "`"});
}

Json JsonCodec<reliability::ArmOutcome>::write(const reliability::ArmOutcome& v) {
  using S = reliability::ArmOutcome::Status;
  Json out = Json::object();
  switch (v.status) {
    case S::armed: out["status"] = "armed"; break;
    case S::blocked: out["status"] = "blocked"; break;
    case S::unprotected:
      out["status"] = "unprotected";
      // An unprotected outcome can lack a reason, as a default-constructed ArmOutcome does; it is
      // then written as worker_failed, so the field is present.
      out["reason"] = write_json(v.reason.value_or(reliability::UnarmedReason::worker_failed));
      break;
  }
  out["detail"] = v.detail;
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

// Describes the shape that the codec above reads and writes: the tag status, a detail in each
// variant and a reason in unprotected. A change to one has to be made in the other too.
TypeDescription SchemaType<reliability::ArmOutcome>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"ArmOutcome", identity_value("ArmOutcome", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "ArmOutcome";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "status";
    auto detail = [&] {
      return FieldDescription{"detail", " Prose for the member-facing surface.", false,
                              SchemaType<std::string>::describe(registry)};
    };
    VariantDescription armed{"armed", " The previous version is retained, the marker written and the sentinel running.",
                             VariantDescription::Data::Named, {}};
    armed.fields.push_back(detail());
    VariantDescription blocked{"blocked", " This exact version already failed to start here; do not install it.",
                               VariantDescription::Data::Named, {}};
    blocked.fields.push_back(detail());
    VariantDescription unprotected{"unprotected", " Arming failed; the update may still proceed, unprotected.",
                                   VariantDescription::Data::Named, {}};
    unprotected.fields.push_back(FieldDescription{"reason", "", false,
                                                  SchemaType<reliability::UnarmedReason>::describe(registry)});
    unprotected.fields.push_back(detail());
    inner.variants = {std::move(armed), std::move(blocked), std::move(unprotected)};
    return NamedTypeDescription{"ArmOutcome",
                                " What an arm attempt achieved: answered rather than only logged, so the interface never "
                                "claims a safety net that is not there.",
                                id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
