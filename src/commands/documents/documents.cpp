/*
 * Carries the document and vault commands from the interface to the documents library, keeping
 * file work off the calling thread. A document command first builds a DocumentsEnv from the app,
 * moves it with its arguments into a blocking job, and there the library checks the owner or
 * folder grant before it touches a file. Listing, searching and previewing also take a work permit
 * before they queue, and share the home access lock with opening and revealing. The vault commands
 * need no app handle and build on the process context instead. The last function registers all of
 * these commands by name.
 */
#include "commands/documents/documents.h"

#include "audit/audit_store.h"
#include "auth/keyring.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "documents/access.h"
#include "documents/policy.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace velmoria::commands {
namespace doc = velmoria::documents;

namespace {

using Unreadable = doc::OwnerSources::Unreadable;

// Bundles the sign-in lookups as closures, so nothing is read until the library asks, and each
// call sees the state of that moment. Two outcomes must stay apart: Unreadable means a store could
// not be read, while an empty optional means it was read and nobody is signed in. Merging them
// would make a failed read look like a signed-out member.
doc::OwnerSources app_owner_sources(AppHandle& app) {
  doc::OwnerSources sources;
  // A missing index or a failed read answers Unreadable, never an empty list, which would claim
  // that there are no tenants.
  sources.tenant_ids = []() -> Expected<std::vector<std::string>, Unreadable> {
    auto index = auth::tenants_index();
    if (!index) return std::unexpected(Unreadable{});
    auto rows = index->read();
    if (!rows) return std::unexpected(Unreadable{});
    std::vector<std::string> ids;
    for (const auto& row : *rows) ids.push_back(row.tenant_id);
    return ids;
  };
  sources.bearer = [](std::string_view scope) -> Expected<std::optional<std::string>, Unreadable> {
    // Without the sign-in services the keyring is not asked at all, and the answer is Unreadable
    // instead of "no token".
    if (!auth::sign_in_services()) return std::unexpected(Unreadable{});
    auto token = auth::get_token(auth::keyring(), scope);
    if (!token) return std::unexpected(Unreadable{});
    return *token;
  };
  sources.personal_subject = [](std::string_view scope) -> Expected<std::optional<std::string>, Unreadable> {
    auto session = auth::get_personal_session(scope);
    if (!session) return std::unexpected(Unreadable{});
    if (!*session) return std::optional<std::string>();
    return std::optional<std::string>((*session)->sub);
  };
  // The closure below keeps this raw pointer and runs later on a worker, so the session state has
  // to outlive the jobs that hold these sources. A null pointer is answered as no organisation
  // user.
  auto* active = app.state<auth::ActiveWorkOSSession>();
  // Works in two steps: the active slug, then the session stored under it. No active slug, or no
  // session for it, is an empty answer; only a failed session read is Unreadable.
  sources.organisation_user = [active]() -> Expected<std::optional<std::string>, Unreadable> {
    if (!active) return std::optional<std::string>();
    auto slug = active->get();
    if (!slug) return std::optional<std::string>();
    auto session = auth::get_session(*slug);
    if (!session) return std::unexpected(Unreadable{});
    if (!*session) return std::optional<std::string>();
    return std::optional<std::string>((*session)->user_id);
  };
  // Borrowed, not copied: the app's context must outlive every copy of these sources.
  const Context* context = &app.context();
  sources.now = [context] { return context->now(); };
  return sources;
}

template <class T>
using Answer = Async<Expected<T, IpcError>>;

}  // namespace

// Built afresh for each command on the calling thread and then moved into its job. When the data
// folder cannot be resolved, app_data simply stays empty, so building never fails; documents_list
// and documents_search test for the empty path themselves before they go on.
doc::DocumentsEnv documents_env(AppHandle& app) {
  doc::DocumentsEnv env;
  env.context = &app.context();
  if (auto folder = resolve_app_data(app.context())) env.app_data = *folder;
  env.owner_sources = app_owner_sources(app);
  env.audit = doc::audit_log_auditor(app.context());
  env.backup = doc::unknown_backup_probe();
  // Reads the mount table at each call, so a mount made since the env was built is seen. An
  // unreadable table becomes an empty string.
  env.mounts = [] { return read_file("/proc/self/mounts").value_or(std::string()); };
  return env;
}

// kept_until_answered: a worker's closure outlives the answer it sends, so a permit left in the
// closure would still count against the two at a time when the caller, answered, asks again. Each
// body takes the permit into a local, which ends as the body returns, before the answer goes out;
// a job dropped unrun ends it with the closure.
Answer<doc::DocumentCatalog> documents_list(std::string scope_id, AppHandle& app) {
  // The permit is taken before anything is queued, so a call over the limit is refused at once
  // instead of waiting for a worker.
  auto permit = doc::try_document_work_permit();
  if (!permit) return Answer<doc::DocumentCatalog>::ready(std::unexpected(permit.error()));
  // The job is a lambda without mutable, so its captures are const. Holding the permit through a
  // shared pointer still lets the body move it out.
  auto held = std::make_shared<doc::DocumentWorkPermit>(std::move(*permit));
  // The second closure supplies the answer when the job is dropped unrun, so the caller still gets
  // an error.
  return run_blocking_or(
      [env = documents_env(app), scope_id = std::move(scope_id), held]() -> Expected<doc::DocumentCatalog, IpcError> {
        const doc::DocumentWorkPermit working = std::move(*held);  // see kept_until_answered
        if (env.app_data.empty()) return std::unexpected(IpcError::runtime("document consent store is unavailable"));
        // Held for the whole scan, so a listing excludes any other holder of this lock until its
        // catalog is built.
        std::lock_guard lock(doc::home_access_lock());
        return doc::build_catalog_for_folder_grants(env, scope_id);
      },
      []() -> Expected<doc::DocumentCatalog, IpcError> {
        return std::unexpected(IpcError::runtime("document scan worker failed: the worker was dropped"));
      });
}

Answer<doc::DocumentSearchPage> documents_search(std::string scope_id, std::string query, std::uint32_t limit,
                                                 AppHandle& app) {
  auto permit = doc::try_document_work_permit();
  if (!permit) return Answer<doc::DocumentSearchPage>::ready(std::unexpected(permit.error()));
  auto held = std::make_shared<doc::DocumentWorkPermit>(std::move(*permit));
  return run_blocking_or(
      [env = documents_env(app), scope_id = std::move(scope_id), query = std::move(query), limit,
       held]() -> Expected<doc::DocumentSearchPage, IpcError> {
        const doc::DocumentWorkPermit working = std::move(*held);  // see kept_until_answered
        if (env.app_data.empty()) return std::unexpected(IpcError::runtime("document consent store is unavailable"));
        std::lock_guard lock(doc::home_access_lock());
        // The owner is settled under the lock and before the search, because the snapshot is asked
        // for by scope and owner id together. One member's catalog is thus not requested under
        // another's id.
        auto owner = TRY(doc::current_document_owner(env.owner_sources, scope_id));
        // The catalog is passed as a way to build it, not as a finished value, so a search that
        // can reuse a snapshot need not walk the folders. The steady clock keeps the snapshot's
        // age unaffected by changes to the system time.
        return doc::search_with_snapshot(scope_id, owner.owner_id, query, limit, std::chrono::steady_clock::now(),
                                         [&] { return doc::build_catalog_for_owner(env, owner, scope_id); });
      },
      []() -> Expected<doc::DocumentSearchPage, IpcError> {
        return std::unexpected(IpcError::runtime("document search worker failed: the worker was dropped"));
      });
}

Answer<doc::DocumentPreview> documents_preview(std::string scope_id, std::string root_id, std::string relative_path,
                                              AppHandle& app) {
  auto permit = doc::try_document_work_permit();
  if (!permit) return Answer<doc::DocumentPreview>::ready(std::unexpected(permit.error()));
  auto held = std::make_shared<doc::DocumentWorkPermit>(std::move(*permit));
  // Located on the calling thread, because the app handle itself is not carried into the job.
  auto reader = doc::reader_program(doc::locate_reader_program(app.context()));
  return run_blocking_or(
      [env = documents_env(app), scope_id = std::move(scope_id), root_id = std::move(root_id),
       relative_path = std::move(relative_path), reader, held]() -> Expected<doc::DocumentPreview, IpcError> {
        const doc::DocumentWorkPermit working = std::move(*held);  // see kept_until_answered
        // Declared outside the locked block so that the bytes read outlive the lock, the folder
        // and the opened file.
        doc::PreviewInput input;
        {
          // The lock covers the grant check and the reading; the conversion runs without it.
          std::lock_guard lock(doc::home_access_lock());
          auto folder = TRY(doc::require_folder_access(env, scope_id, root_id));
          // The path is resolved from the folder's open descriptor, not from its name, so the file
          // opened belongs to the very folder whose grant was just checked.
          auto opened = TRY(doc::open_document_at(folder.fd.get(), relative_path, true));
          input = TRY(doc::read_preview_input(opened));
        }
        // The lock is free by now, but the work permit is still held, so a slow conversion goes on
        // counting against the limit on document work.
        return doc::finish_preview(std::move(input), reader);
      },
      []() -> Expected<doc::DocumentPreview, IpcError> {
        return std::unexpected(IpcError::runtime("document preview worker failed: the worker was dropped"));
      });
}

// Passes on both texts: the new contents, and the contents the editor started from, which
// write_note needs to tell whether the file has changed since. Unlike the reading commands, it
// takes no work permit.
Answer<doc::DocumentWriteOutcome> documents_write(std::string scope_id, std::string root_id, std::string relative_path,
                                                  std::string contents, std::string opened_contents, AppHandle& app) {
  return run_blocking("document write", [env = documents_env(app), scope_id = std::move(scope_id),
                                         root_id = std::move(root_id), relative_path = std::move(relative_path),
                                         contents = std::move(contents), opened = std::move(opened_contents)] {
    return doc::write_note(env, scope_id, root_id, relative_path, contents, opened);
  });
}

Answer<doc::VaultCloudStatus> vault_cloud_status(std::string vault_path) {
  // The home folder is read on the calling thread, the mount table only once the job runs.
  return run_blocking("vault cloud status", [vault = std::move(vault_path), home = Context::process().home()] {
    return doc::vault_cloud_status(vault, home, read_file("/proc/self/mounts").value_or(std::string()));
  });
}

namespace {
// Takes the time once, as a value, unlike the now closure in the document sources. Both machinery
// commands call this inside their job, so the stamp is when the work starts, not when it was
// queued.
doc::VaultEnv vault_env() {
  const auto& context = Context::process();
  // Without an application data folder git runs with no hooks folder of ours and refuses.
  auto app_data = resolve_app_data(context);
  return doc::VaultEnv{context.home(), context.now(),
                       doc::git_with_deadline(ship::GitSetting{app_data.value_or(std::filesystem::path()), {}, std::nullopt, ship::kGitDeadline})};
}
}  // namespace

Answer<doc::RelocationReport> vault_relocate_machinery(std::string vault_path, bool dry_run) {
  return run_blocking("vault relocate machinery", [vault = std::move(vault_path), dry_run] {
    return doc::relocate_machinery(vault_env(), vault, dry_run);
  });
}

Answer<doc::RelocationReport> vault_rollback_machinery(std::string vault_path) {
  return run_blocking("vault rollback machinery",
                      [vault = std::move(vault_path)] { return doc::rollback_machinery(vault_env(), vault); });
}

namespace {

// Chooses the opener call, the job's label and the error prefix in open_or_reveal; the checks are
// the same for both.
enum class Handoff { Open, Reveal };

Answer<std::monostate> open_or_reveal(Handoff handoff, std::string scope_id, std::string root_id,
                                      std::string relative_path, AppHandle& app) {
  // May be null. That is reported only after the lock, grant and document checks, so their
  // refusals come first.
  Opener* opener = app.state<Opener>();
  return run_blocking(handoff == Handoff::Open ? "document open" : "document reveal",
                      [env = documents_env(app), scope_id = std::move(scope_id), root_id = std::move(root_id),
                       relative_path = std::move(relative_path), opener, handoff]() -> Expected<std::monostate, IpcError> {
                        // Tries the lock and answers the refusal if it is not granted, where
                        // listing, searching and previewing wait for it. Once taken, it is held
                        // until the opener call returns.
                        auto lock = TRY(doc::try_home_access_lock());
                        auto folder = TRY(doc::require_folder_access(env, scope_id, root_id));
                        // Opened (never a pipe, never through a link) and kept open across the hand-off.
                        auto opened = TRY(doc::open_document_at(folder.fd.get(), relative_path, true));
                        // The root joined with the names walked: doubled or trailing separators dropped.
                        auto path = folder.canonical;
                        // Skipping empty parts matters because appending one would leave a
                        // trailing separator. With the root /home/a/Notes and the parts "plans",
                        // "", "." and "q1.md", the result is /home/a/Notes/plans/q1.md.
                        for (const auto& part : opened.relative)
                          if (!part.empty() && part != ".") path /= part;
                        std::string_view prefix = handoff == Handoff::Open ? "could not open document: "
                                                                           : "could not reveal document: ";
                        if (!opener) return std::unexpected(IpcError::runtime(std::string(prefix) + "no opener"));
                        auto handed = handoff == Handoff::Open ? opener->open_path(path) : opener->reveal_item(path);
                        // The prefix tells the member which action failed; the opener's own
                        // message follows it.
                        if (!handed) return std::unexpected(IpcError::runtime(std::string(prefix) + handed.error()));
                        return std::monostate{};
                      });
}

}  // namespace

Answer<std::monostate> documents_open(std::string scope_id, std::string root_id, std::string relative_path, AppHandle& app) {
  return open_or_reveal(Handoff::Open, std::move(scope_id), std::move(root_id), std::move(relative_path), app);
}

Answer<std::monostate> documents_reveal(std::string scope_id, std::string root_id, std::string relative_path,
                                        AppHandle& app) {
  return open_or_reveal(Handoff::Reveal, std::move(scope_id), std::move(root_id), std::move(relative_path), app);
}

// Runs in three stages: a blocking job settles the owner, the chooser waits for the member, and a
// second blocking job admits the folder. No worker is tied up by the owner check while the chooser
// is open. Each path through the stages must call finish exactly once, or the caller is left
// without an answer or gets two.
Answer<std::optional<doc::DocumentFolderGrant>> documents_pick_folder(std::string scope_id, AppHandle& app) {
  using R = Expected<std::optional<doc::DocumentFolderGrant>, IpcError>;
  Dialogs* dialogs = app.state<Dialogs>();
  return Async<R>([env = documents_env(app), scope_id = std::move(scope_id), dialogs](Pools& pools, auto done) mutable {
    // The completion is shared because the first job, the chooser's callback and the second job
    // each need to hold it.
    auto finish = std::make_shared<typename Async<R>::Completion>(std::move(done));
    pools.blocking.post([&pools, env = std::move(env), scope_id = std::move(scope_id), dialogs, finish]() mutable {
      // The owner's refusals come before the chooser opens; no lock is held while it is open.
      auto owner = doc::current_document_owner(env.owner_sources, scope_id);
      if (!owner) return (*finish)(std::unexpected(owner.error()));
      if (!dialogs) return (*finish)(std::unexpected(IpcError::runtime("the folder chooser is unavailable")));
      // Moves env away, so code after this line must use shared_env. Sharing it lets the callback
      // and the later job use one env without copying it.
      auto shared_env = std::make_shared<doc::DocumentsEnv>(std::move(env));
      // The callback keeps the owner as settled before the chooser opened, and that is the owner
      // admit_chosen_folder receives. It also borrows pools, which must therefore outlive an open
      // chooser.
      dialogs->pick_folder("", [&pools, shared_env, scope_id, owner = *owner, finish](std::optional<std::filesystem::path> chosen) {
        // A closed chooser is a success with an empty grant, not an error.
        if (!chosen) return (*finish)(std::optional<doc::DocumentFolderGrant>());
        // Admitting the folder goes back to the blocking pool, so the chooser's callback returns
        // at once.
        pools.blocking.post([shared_env, scope_id, owner, chosen = *chosen, finish] {
          auto grant = doc::admit_chosen_folder(*shared_env, scope_id, owner, chosen);
          if (!grant) return (*finish)(std::unexpected(grant.error()));
          (*finish)(std::optional(std::move(*grant)));
        });
      });
    });
  });
}

Answer<std::monostate> documents_change_folder_grant(std::string scope_id, std::string root_id,
                                                     doc::DocumentGrantAction action, AppHandle& app) {
  // A malformed id is answered straight away, before an env is built or a job queued.
  if (!doc::is_hex64(root_id))
    return Answer<std::monostate>::ready(std::unexpected(IpcError::runtime("invalid document folder grant")));
  return run_blocking("document change folder grant",
                      [env = documents_env(app), scope_id = std::move(scope_id), root_id = std::move(root_id),
                       action]() -> Expected<std::monostate, IpcError> {
                        // TRY is used only for its early return on an error; success carries no
                        // value.
                        TRY(doc::change_folder_grant(env, scope_id, root_id, action));
                        return std::monostate{};
                      });
}

// Each name list follows its handler's parameters in order and leaves out the trailing AppHandle,
// which is not a caller's argument. A change to a handler's parameters has to be repeated here.
void declare_documents_commands(CommandTable& table) {
  table.add("documents_list", &documents_list, {"scope_id"})
      .owner(12)
      .doc(" The documents of the folders the signed-in member granted to the Workspace `scope_id`, with\n"
           " each grant's state and the organisation's policy; walked fresh each time within a fixed budget.");
  table.add("documents_search", &documents_search, {"scope_id", "query", "limit"})
      .owner(12)
      .doc(" One page (1 to 50, `limit`) of the Workspace's documents whose name, folder or source holds\n"
           " every term of `query`, accents and case ignored; served from a catalog reused for 45 seconds.");
  table.add("documents_preview", &documents_preview, {"scope_id", "root_id", "relative_path"})
      .owner(12)
      .doc(" A bounded preview of one catalogued document: text, Markdown, PDF bytes, Markdown extracted by the\n"
           " document reader, an embedded image, or `native_only` when it opens only in its own application.");
  // The help text says openedContents for the argument listed as opened_contents, just as dryRun
  // below stands for dry_run.
  table.add("documents_write", &documents_write, {"scope_id", "root_id", "relative_path", "contents", "opened_contents"})
      .owner(12)
      .doc(" Saves an edited Markdown note when the file still holds exactly `openedContents`; otherwise\n"
           " answers `conflict` (or `read_only`, `too_large`) and leaves the file alone.");
  table.add("vault_cloud_status", &vault_cloud_status, {"vault_path"})
      .owner(12)
      .doc(" Whether the vault folder lies in a cloud-synced folder (and which service), and whether its .git\n"
           " is present or already the pointer file the machinery relocation leaves.");
  table.add("vault_relocate_machinery", &vault_relocate_machinery, {"vault_path", "dry_run"})
      .owner(12)
      .doc(" Moves the vault's git directory, scratch worktrees and tool caches into its sidecar under\n"
           " ~/.velmoria/sidecar (or, with `dryRun`, reports what would move); refuses folders that are not vaults\n"
           " and vaults in use.");
  table.add("vault_rollback_machinery", &vault_rollback_machinery, {"vault_path"})
      .owner(12)
      .doc(" Puts back everything the vault's manifest records as relocated.");
  table.add("documents_open", &documents_open, {"scope_id", "root_id", "relative_path"})
      .owner(12)
      .doc(" Opens a catalogued document with the desktop's default application.");
  table.add("documents_reveal", &documents_reveal, {"scope_id", "root_id", "relative_path"})
      .owner(12)
      .doc(" Shows a catalogued document's folder in the file manager.");
  table.add("documents_pick_folder", &documents_pick_folder, {"scope_id"})
      .owner(12)
      .doc(" Lets the member choose a folder and grants it to the Workspace; null when the chooser was closed.");
  table.add("documents_change_folder_grant", &documents_change_folder_grant, {"scope_id", "root_id", "action"})
      .owner(12)
      .doc(" Pauses, resumes or removes the folder grant `root_id` of the Workspace.");
}

}  // namespace velmoria::commands
