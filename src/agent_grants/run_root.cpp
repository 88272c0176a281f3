/*
 * Turns a requested path into a pinned folder plus the write and exec modes a run gets there,
 * asking the member where no ceiling is enough. authorize_run_root drives it: open_root resolves
 * the path, the grant store and classify supply a ceiling, and the asker is called only if that
 * ceiling is absent or exceeded. native_confirm makes such an asker, wording the question with
 * consent_question and mapping the pressed label back with answer_of. RootFacts must be filled
 * first, since classify compares against its resolved paths. ConsentQuiet carries refusals from
 * one call to the next.
 */
#include "agent_grants/run_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "core/app_paths.h"
#include "core/json.h"
#include "core/text/utf8.h"

namespace velmoria::grants {

namespace fs = std::filesystem;

namespace {

// `inner` is `outer` or lies below it, comparing whole components.
bool inside(const fs::path& inner, const fs::path& outer) {
  // Walking by component keeps /usr2 from counting as inside /usr, although one text is a prefix
  // of the other.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // A trailing slash gives `outer` an empty last component. Testing for it before the end of
    // `inner` lets /a count as inside /a/.
    if (o->empty() && std::next(o) == outer.end()) return true;
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// Covers control characters (newline and tab included), zero-width characters and the marks that
// switch text direction. Any of them in a folder name could make the dialog show something other
// than the real path.
bool invisible(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

std::string without_invisible(std::string_view raw) {
  std::string out;
  for (std::size_t pos = 0; pos < raw.size();) {
    text::Utf8Unit unit = text::decode_utf8_at(raw, pos);
    // A length of 0 still advances one byte, otherwise the loop would never end.
    pos += unit.length ? unit.length : 1;
    // Malformed bytes become U+FFFD, which invisible() does not match, so they leave a visible
    // mark in the label.
    const char32_t c = unit.valid ? unit.code_point : U'\uFFFD';
    if (!invisible(c)) text::append_utf8(out, c);
  }
  return out;
}

// Searching resumes after the inserted text, so a folder itself named "{folder}" is put in once
// and not expanded again. `from` must not be empty: it would match at every position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One mode over its ceiling is enough: write ask with exec allow is above a ceiling of write allow
// with exec ask. This needs CapabilityMode ordered from less to more freedom.
bool above(const AgentPolicy& wanted, const AgentPolicy& ceiling) {
  return wanted.write > ceiling.write || wanted.exec > ceiling.exec;
}

}  // namespace

// Creation comes first because fs::canonical fails on a path that does not exist. Both steps
// report through the same `ec`.
Expected<fs::path, std::string> canonicalize_creating(const fs::path& folder) {
  std::error_code ec;
  create_private_folders(folder, ec);
  if (!ec) {
    fs::path real = fs::canonical(folder, ec);
    if (!ec) return real;
  }
  return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
}

Expected<RootFacts, std::string> RootFacts::for_app(const Context& context, bool jail_available,
                                                    const GrantLineSink& sink) {
  // Splits a failure in two: the sink gets the detailed reason, the caller only the fixed
  // sentence.
  const auto fail = [&](const std::string& reason) -> Expected<RootFacts, std::string> {
    sink(fmt::format("[agent] folder permissions could not be set up: {}", reason));
    return std::unexpected(std::string(kFoldersUnavailable));
  };
  RootFacts facts;
  facts.jail_available = jail_available;
  const fs::path home = context.home();
  // A relative home would be resolved against the working directory, and the home tests in
  // classify would then depend on where the program was started.
  if (home.empty() || !home.is_absolute()) return fail("home directory is unavailable");
  std::error_code ec;
  facts.home = fs::canonical(home, ec);
  if (ec) return fail(fmt::format("home: {}", ec.message()));
  auto app_data = resolve_app_data(context);
  if (!app_data) return fail(app_data.error().display());
  auto data = canonicalize_creating(*app_data);
  if (!data) return fail(data.error());
  facts.app_data = *data;
  auto workspaces = canonicalize_creating(facts.app_data / "teammate-workspaces");
  if (!workspaces) return fail(workspaces.error());
  facts.teammate_workspaces = *workspaces;
  for (std::string_view root : kSystemRoots) {
    // Folders reach classify resolved, so the roots must be too: if /etc links to /private/etc,
    // only the latter can match. A root that cannot be resolved, such as one absent on this
    // system, keeps its plain spelling and is no error.
    fs::path real = fs::canonical(fs::path(root), ec);
    facts.system_roots.push_back(ec ? fs::path(root) : real);
  }
  return facts;
}

Classified classify(const fs::path& folder, std::optional<AgentPolicy> stored, const RootFacts& facts) {
  const auto kind = [&]() -> FolderKind {
    // Settled first, because the home and app-data tests below could call a teammate's own folder
    // personal. The root test is needed since the parent of "/" is "/" itself.
    if (folder.has_parent_path() && folder.parent_path() == facts.teammate_workspaces && folder != folder.root_path())
      return FolderKind::project;
    // True for home and for every folder above it, so "/" is personal here and never reaches the
    // system test.
    if (inside(facts.home, folder)) return FolderKind::personal;
    if (inside(folder, facts.home)) {
      // Home itself has already returned, so the relative path has a first component. With home at
      // /home/me, /home/me/.ssh/keys gives ".ssh" and is personal, while /home/me/code/.cache
      // gives "code" and goes on.
      const fs::path below = folder.lexically_relative(facts.home);
      auto part = below.begin();
      const std::string first = part->string();
      if (first.starts_with('.') && first != ".") return FolderKind::personal;
      if (first == "Applications") return FolderKind::personal;
      if (first == "Library" || first == "AppData") {
        auto next = std::next(part);
        // Synced cloud folders sit under Library but go on to the later tests like other folders.
        // "Library/Mobile Documents" alone does not qualify; the component after it must match as
        // well.
        const bool cloud = next != below.end() && *next == "CloudStorage";
        const bool icloud = next != below.end() && *next == "Mobile Documents" && std::next(next) != below.end() &&
                            *std::next(next) == "com~apple~CloudDocs";
        if (!cloud && !icloud) return FolderKind::personal;
      }
    }
    if (inside(facts.app_data, folder)) return FolderKind::personal;
    // Folders deeper inside a teammate workspace are not decided here but left to the tests that
    // follow.
    if (inside(folder, facts.app_data) && !inside(folder, facts.teammate_workspaces)) return FolderKind::personal;
    // Both directions count, as access to a folder reaches everything below it: /usr/local/src
    // lies in a root, and /private holds one if /etc resolved to /private/etc.
    for (const fs::path& root : facts.system_roots)
      if (inside(folder, root) || inside(root, folder)) return FolderKind::system;
    return FolderKind::project;
  }();
  Classified result{kind, stored};
  const bool own_folder = folder.parent_path() == facts.teammate_workspaces && folder != folder.root_path();
  // A stored ceiling wins even when it is narrower than this default. A result left without a
  // ceiling is what makes authorize_run_root ask for a first grant.
  if (!result.ceiling && own_folder) result.ceiling = AgentPolicy{CapabilityMode::allow, CapabilityMode::ask};
  return result;
}

std::string folder_label(const fs::path& folder, const RootFacts& facts) {
  // Tested first because home relative to itself is ".", which would read "~/.".
  if (folder == facts.home) return "your home folder";
  if (inside(folder, facts.home)) return without_invisible("~/" + folder.lexically_relative(facts.home).string());
  return without_invisible(folder.string());
}

namespace {

// The first question says what the grant lets the teammate do: commands (which can change files
// too), changing files, or only reading.
std::string first_time_body(const AgentPolicy& asked) {
  if (asked.exec == CapabilityMode::allow)
    return "Your teammate wants to work in {folder}. If you allow it, they can read and change the files in this "
           "folder and run commands in it without asking you first. You will not be asked again for this folder.";
  if (asked.write == CapabilityMode::allow)
    return "Your teammate wants to work in {folder}. If you allow it, they can read and change the files in this "
           "folder without asking you, and you will not be asked again for it. They will still ask you before "
           "running any command.";
  return "Your teammate wants to work in {folder}. If you allow it, they can read the files in this folder. They "
         "will ask you before changing a file or running a command.";
}

}  // namespace

ConsentQuestion consent_question(const GrantAsk& ask) {
  ConsentQuestion question;
  std::string body;
  if (!ask.ceiling) {
    body = first_time_body(ask.asked);
  } else if (ask.own_folder) {
    body = "Your teammate works in their own folder, which Velmoria made for them, and they ask you before each "
           "command. This time they want to run commands there without asking you first. If you choose Keep "
           "Asking, the work still runs and they ask you first.";
  } else {
    // Modes are compared one by one: asking allow/allow over a ceiling of write allow, exec ask
    // names only "run commands". That last choice presumes one mode is above, which
    // authorize_run_root checks before it asks.
    const bool write_more = ask.asked.write > ask.ceiling->write;
    const bool exec_more = ask.asked.exec > ask.ceiling->exec;
    const std::string_view more = write_more && exec_more ? "change files and run commands"
                                  : write_more            ? "change files"
                                                          : "run commands";
    // The doubled braces leave a literal {folder} for replace_all at the end.
    body = fmt::format(
        "You allowed your teammate to work in {{folder}}. This time they want to {} there without asking you "
        "first. If you choose Keep Asking, the work still runs and they ask you first.",
        more);
  }

  if (ask.kind == FolderKind::project) {
    question.title = ask.ceiling ? "Let your teammate do more in this folder?" : "Allow your teammate to work in this folder?";
    question.message = body;
    if (ask.ceiling) {
      question.labels = {"Keep Asking", "Allow", "Cancel"};
    } else if (ask.asked.exec == CapabilityMode::allow) {
      // The middle choice is offered only when unasked commands are requested. answer_of looks for
      // this exact text, so the two must change together.
      question.labels = {"Allow", "Ask Before Commands", "Don't Allow"};
    } else {
      question.labels = {"Allow", "Don't Allow"};
    }
    question.accepting = "Allow";
  } else {
    question.title = "This folder holds more than a project";
    const std::string_view warning =
        ask.kind == FolderKind::personal
            ? "If you allow work in {folder}, your teammate can read and change personal files, including keys and "
              "passwords saved in files, settings, and the apps that start with your computer. A folder for just one "
              "project is the safer choice."
            : "If you allow work in {folder}, your teammate can change apps and tools that your whole computer uses. "
              "A folder for just one project is the safer choice.";
    question.message = fmt::format("{}\n\n{}", warning, body);
    question.labels = ask.ceiling ? std::vector<std::string>{"Keep Asking", "Allow Anyway", "Cancel"}
                                  : std::vector<std::string>{"Don't Allow", "Allow Anyway", "Cancel"};
    question.accepting = "Allow Anyway";
  }
  // The label goes in last so that it is never read as a format string; a folder named "{}" shows
  // as it is. The warning and the body each carry a placeholder, hence the replacement of all of
  // them.
  replace_all(question.message, "{folder}", ask.label);
  return question;
}

GrantAnswer answer_of(const ConsentQuestion& question, const Dialogs::Answer& answer) {
  // Kept apart from a refusal because authorize_run_root starts no quiet period for an unavailable
  // answer.
  if (!answer.shown) return GrantAnswer::unavailable;
  if (!answer.label) return GrantAnswer::refused;
  // Compared with this question's own accepting label, so "Allow" does not pass where "Allow
  // Anyway" is required.
  if (*answer.label == question.accepting) return GrantAnswer::allow;
  const bool offered = std::find(question.labels.begin(), question.labels.end(), "Ask Before Commands") !=
                       question.labels.end();
  if (offered && *answer.label == "Ask Before Commands") return GrantAnswer::ask_before_commands;
  return GrantAnswer::refused;
}

// The asker keeps the raw pointer, so `dialogs` must outlive it. Null is accepted and answers
// unavailable.
Asker native_confirm(Dialogs* dialogs) {
  return [dialogs](const GrantAsk& ask) -> GrantAnswer {
    // Static, so all askers made by this function share the one flag.
    static std::atomic<bool> dialog_open{false};
    if (dialog_open.exchange(true)) return GrantAnswer::unavailable;
    // Declared after the exchange, so a caller turned away above cannot clear the flag of the
    // dialog still open. Every later exit clears it, exceptions included.
    struct Close {
      ~Close() { dialog_open.store(false); }
    } close;
    if (!dialogs) return GrantAnswer::unavailable;
    const ConsentQuestion question = consent_question(ask);
    // Shared with the callback, because get() may wake and this function return while set_value is
    // still finishing on another thread.
    auto promise = std::make_shared<std::promise<Dialogs::Answer>>();
    auto answered = promise->get_future();
    auto once = std::make_shared<std::atomic<bool>>(false);
    dialogs->ask(question.title, question.message, question.labels, [promise, once](Dialogs::Answer answer) {
      // A second set_value would throw, so only the first answer passes.
      if (!once->exchange(true)) promise->set_value(std::move(answer));
    });
    return answer_of(question, answered.get());
  };
}

ConsentQuiet& ConsentQuiet::process() {
  static ConsentQuiet quiet;
  return quiet;
}

Expected<OpenedRoot, std::string> open_root(std::string_view requested) {
  // A relative path would depend on the working directory, so it is answered as not found.
  if (requested.empty() || requested.front() != '/') return std::unexpected(std::string(kFolderNotFound));
  const auto sentence = [](int code) {
    return std::unexpected(std::string(code == EACCES || code == EPERM ? kFolderNotAllowed : kFolderNotFound));
  };
  std::error_code ec;
  // Links are resolved before classification, so a link in a project that leads to /etc is judged
  // as /etc.
  fs::path real = fs::canonical(fs::path(requested), ec);
  if (ec) return sentence(ec.value());
  auto pin = pin_folder(real);
  if (!pin) return sentence(pin.error().code);
  return OpenedRoot{real, *pin};
}

AgentPolicy policy_for_platform(AgentPolicy requested, bool jail_available) {
  if (!jail_available && requested.exec == CapabilityMode::allow) requested.exec = CapabilityMode::ask;
  return requested;
}

Expected<AuthorizedRoot, std::string> authorize_run_root(std::string_view requested, AgentPolicy requested_policy,
                                                         const RootFacts& facts, FileGrantStore& store,
                                                         const Asker& asker, std::uint64_t now_ms,
                                                         ConsentQuiet& quiet) {
  OpenedRoot opened = TRY(open_root(requested));
  const fs::path& folder = opened.root;
  const std::optional<GrantMatch> grant = store.covering(folder, opened.pin.dev, opened.pin.ino);
  const Classified classified =
      classify(folder, grant ? std::optional<AgentPolicy>(grant->ceiling) : std::nullopt, facts);
  const AgentPolicy policy = policy_for_platform(requested_policy, facts.jail_available);
  // Without a grant, a ceiling can only be the default that classify gives a teammate's own
  // folder.
  const bool own_folder = !grant && classified.ceiling.has_value();
  const std::string label = folder_label(folder, facts);

  if (!classified.ceiling) {
    // The quiet period covers first questions about any folder, not just the one refused.
    if (now_ms < quiet.refusal_quiet_until.load()) return std::unexpected(std::string(kRefusedTwice));
    AgentPolicy asked = policy;
    // A first grant on a personal or system folder never includes unasked commands, whatever the
    // run requested.
    if (classified.kind != FolderKind::project && asked.exec == CapabilityMode::allow) asked.exec = CapabilityMode::ask;
    const GrantAnswer answer = asker(GrantAsk{label, asked, std::nullopt, false, classified.kind});
    if (answer == GrantAnswer::allow || answer == GrantAnswer::ask_before_commands) {
      AgentPolicy granted = asked;
      // Exec that is off stays off; setting it to ask here would widen it.
      if (answer == GrantAnswer::ask_before_commands && granted.exec != CapabilityMode::off)
        granted.exec = CapabilityMode::ask;
      store.remember(folder.string(), opened.pin.dev, opened.pin.ino, granted.write, granted.exec, now_ms);
      return AuthorizedRoot{opened, granted, granted, true};
    }
    if (answer == GrantAnswer::refused) {
      // The exchange gives the earlier refusal and records this one in a single step. Refusals at
      // 1,000,000 and 1,200,000 are 200,000 ms apart, under kQuietMs, so questions stop until
      // 1,500,000. A clock set back counts as 0 elapsed, and so as a second refusal.
      const std::uint64_t previous = quiet.last_refusal.exchange(now_ms);
      const std::uint64_t elapsed = previous > now_ms ? 0 : now_ms - previous;
      if (elapsed >= kQuietMs) return std::unexpected(std::string(kRefusedOnce));
      quiet.refusal_quiet_until.store(now_ms + kQuietMs);
      return std::unexpected(std::string(kRefusedTwice));
    }
    return std::unexpected(std::string(kCouldNotAsk));
  }

  const AgentPolicy ceiling = *classified.ceiling;
  // What the run gets without a new answer: allow/allow under a ceiling of write allow, exec ask
  // becomes allow/ask.
  const AgentPolicy reduced{narrower(policy.write, ceiling.write), narrower(policy.exec, ceiling.exec)};
  if (!above(policy, ceiling)) {
    store.touch(grant ? grant->path : folder.string(), now_ms);
    return AuthorizedRoot{opened, policy, ceiling};
  }
  // Unlike the first-grant quiet period, this one does not stop the run; it goes on with the
  // reduced policy.
  if (now_ms < quiet.widening_quiet_until.load()) return AuthorizedRoot{opened, reduced, ceiling};
  const GrantAnswer answer = asker(GrantAsk{label, policy, ceiling, own_folder, classified.kind});
  if (answer == GrantAnswer::allow) {
    // Takes the wider of each mode so that a grant never shrinks: ask/allow over allow/ask is
    // stored as allow/allow, while this run still gets ask/allow.
    const AgentPolicy widened{wider(policy.write, ceiling.write), wider(policy.exec, ceiling.exec)};
    // Stored under the folder itself, even when the ceiling came from a grant with another path.
    store.remember(folder.string(), opened.pin.dev, opened.pin.ino, widened.write, widened.exec, now_ms);
    return AuthorizedRoot{opened, policy, widened, true};
  }
  // A single refusal is enough here, where a first grant takes two.
  if (answer != GrantAnswer::unavailable) quiet.widening_quiet_until.store(now_ms + kQuietMs);
  return AuthorizedRoot{opened, reduced, ceiling};
}

void record_checkout(FileGrantStore& store, const fs::path& folder, AgentPolicy ceiling, std::uint64_t now_ms) {
  auto pin = pin_folder(folder);
  if (!pin) return;
  const std::string path = folder.string();
  auto same = std::find_if(store.grants().begin(), store.grants().end(),
                           [&](const StoredGrant& grant) { return grant.path == path; });
  if (same == store.grants().end()) return store.remember(path, pin->dev, pin->ino, ceiling.write, ceiling.exec, now_ms);
  // The same device and inode mean the same folder, so its ceiling may be kept or widened but is
  // never lowered.
  if (same->dev == pin->dev && same->ino == pin->ino) {
    const AgentPolicy stored = same->ceiling;
    if (stored.write >= ceiling.write && stored.exec >= ceiling.exec) return store.touch(path, now_ms);
    return store.remember(path, pin->dev, pin->ino, wider(ceiling.write, stored.write),
                          wider(ceiling.exec, stored.exec), now_ms);
  }
  // The old ceiling is not merged in, because it was given to a different folder: exec allow on a
  // deleted checkout does not pass to its successor at the same path.
  store.set_aside(path);
  store.remember(path, pin->dev, pin->ino, ceiling.write, ceiling.exec, now_ms);
}

Expected<void, std::string> log_folder_grant_change(const Context& context, std::string_view operation,
                                                    std::string_view id, const AgentPolicy& ceiling) {
  Json payload = Json::object();
  payload["operation"] = operation;
  payload["grant_id"] = id;
  payload["ceiling"] = Json{{"write", mode_name(ceiling.write)}, {"exec", mode_name(ceiling.exec)}};
  // The match is exact, so any other operation word is logged as unconfirmed.
  const bool confirmed = operation == "add" || operation == "raise";
  auto logged = audit::log_action(context, audit::ActionType::AgentFolderGrantChange, std::string("agent"), payload,
                                  confirmed);
  if (!logged) return std::unexpected(fmt::format("folder grant audit failed: {}", logged.error().display()));
  return {};
}

}  // namespace velmoria::grants
