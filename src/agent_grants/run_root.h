// Whether an agent may work in a folder, and how far: the folder is opened and pinned, a stored
// grant looked up, the folder classified, and the member asked in a native dialog when no grant
// covers it or the run wants more than its grant. An allowing answer becomes a grant.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_grants/grant_store.h"
#include "core/context.h"
#include "core/error.h"
#include "platform/dialogs.h"

namespace velmoria::grants {

inline constexpr std::string_view kFolderNotFound = "That folder could not be found.";
inline constexpr std::string_view kFolderNotAllowed =
    "Velmoria is not allowed to open that folder, so nothing ran. Allow Velmoria to use it in your computer's "
    "privacy settings, then send your message again.";
inline constexpr std::string_view kRefusedOnce =
    "You chose not to allow this folder, so nothing ran. Send your message again to be asked again, or pick a "
    "folder for just this project.";
inline constexpr std::string_view kRefusedTwice =
    "Nothing ran. You said no twice in a few minutes, so Velmoria will wait a few minutes before it asks about a "
    "folder again. Send your message again after that.";
inline constexpr std::string_view kCouldNotAsk =
    "Velmoria could not ask you about this folder just now. Send your message again to try once more.";
inline constexpr std::string_view kFoldersUnavailable =
    "Velmoria could not open the folders it needs on this computer, so nothing ran. Send your message again, and "
    "if this keeps happening, restart Velmoria.";

inline constexpr std::uint64_t kQuietMs = 300'000;

// Where the whole computer's programs and settings live on this platform, in the order checked.
inline constexpr std::string_view kSystemRoots[] = {"/usr",  "/etc", "/opt",  "/var", "/srv", "/boot",
                                                    "/snap", "/nix", "/proc", "/sys", "/dev"};

struct RootFacts {
  std::filesystem::path home;                  // canonical
  std::filesystem::path app_data;              // canonical, created
  std::filesystem::path teammate_workspaces;   // canonical, created
  std::vector<std::filesystem::path> system_roots;
  bool jail_available = false;

  // The folders of this member and application; the sentence when they cannot be had.
  static Expected<RootFacts, std::string> for_app(const Context& context, bool jail_available,
                                                  const GrantLineSink& sink = log_to_stderr_and_app_log);
};

// Creates the folder and its parents, then answers its canonical path ("{path}: {error}" on failure).
Expected<std::filesystem::path, std::string> canonicalize_creating(const std::filesystem::path& folder);

enum class FolderKind { personal, system, project };

struct Classified {
  FolderKind kind = FolderKind::project;
  std::optional<AgentPolicy> ceiling;
};
Classified classify(const std::filesystem::path& folder, std::optional<AgentPolicy> stored, const RootFacts& facts);

// The folder as the member reads it: "your home folder", "~/code/app" or the path, with
// characters that are invisible or reorder text removed.
std::string folder_label(const std::filesystem::path& folder, const RootFacts& facts);

struct GrantAsk {
  std::string label;
  AgentPolicy asked;
  std::optional<AgentPolicy> ceiling;
  bool own_folder = false;
  FolderKind kind = FolderKind::project;
};
enum class GrantAnswer { allow, ask_before_commands, refused, unavailable };
using Asker = std::function<GrantAnswer(const GrantAsk&)>;

struct ConsentQuestion {
  std::string title;
  std::string message;
  std::vector<std::string> labels;  // in the order the dialog gets them
  std::string accepting;
};
ConsentQuestion consent_question(const GrantAsk& ask);
GrantAnswer answer_of(const ConsentQuestion& question, const Dialogs::Answer& answer);

// One consent dialog at a time: a second question while one is open is answered unavailable. The
// calling thread waits for the member (call it from a worker, never from the main thread).
Asker native_confirm(Dialogs* dialogs);

// The process-wide quiet periods that follow refusals (milliseconds since the epoch, 0 at start).
struct ConsentQuiet {
  std::atomic<std::uint64_t> last_refusal{0};
  std::atomic<std::uint64_t> refusal_quiet_until{0};
  std::atomic<std::uint64_t> widening_quiet_until{0};
  static ConsentQuiet& process();
};

struct OpenedRoot {
  std::filesystem::path root;  // canonical
  FolderPin pin;
};
Expected<OpenedRoot, std::string> open_root(std::string_view requested);

// Without a jail, commands never run unasked.
AgentPolicy policy_for_platform(AgentPolicy requested, bool jail_available);

struct AuthorizedRoot {
  OpenedRoot opened;
  AgentPolicy policy;
  AgentPolicy ceiling;
  bool granted_now = false;  // the member granted or widened the folder in this call
};
Expected<AuthorizedRoot, std::string> authorize_run_root(std::string_view requested, AgentPolicy policy,
                                                         const RootFacts& facts, FileGrantStore& store,
                                                         const Asker& asker, std::uint64_t now_ms,
                                                         ConsentQuiet& quiet = ConsentQuiet::process());

// Gives a new checkout its grant: made, widened, refreshed, or set aside and made again when the
// folder at the path is no longer the one granted. Reports nothing; a folder that cannot be
// pinned is skipped.
void record_checkout(FileGrantStore& store, const std::filesystem::path& folder, AgentPolicy ceiling,
                     std::uint64_t now_ms);

// The audit row of one grant change. Only "add" and "raise" follow a member's answer; an
// eviction or a stale grant set aside is the application's own doing.
Expected<void, std::string> log_folder_grant_change(const Context& context, std::string_view operation,
                                                    std::string_view id, const AgentPolicy& ceiling);

}  // namespace velmoria::grants
