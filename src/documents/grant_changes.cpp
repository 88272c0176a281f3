/*
 * Turns a picked folder into a stored grant, and pauses, resumes or removes grants already there.
 * Both entry points take the home-access lock first, then determine the current owner and load the
 * store, so that their checks and the save rest on the same state. The change is made on the
 * registry in memory and reaches the disk only through save_document_grants. TRY returns the first
 * error to the caller, so a failed check or audit leaves the store as it was.
 */
#include "documents/grant_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/text/given_name.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/search.h"

namespace velmoria::documents {
namespace fs = std::filesystem;

// Cuts twice, first to 160 characters and then to the byte limit: 160 characters of three bytes
// each are 480 bytes, and come out as 53 characters in 159 bytes.
std::string folder_name_for_root(const fs::path& path) {
  auto name = path.filename().native();
  if (name.empty()) name = path.parent_path().filename().native();  // "a/b/" names b
  if (name.empty() || name == "/" || !text::is_valid_utf8(name)) return "Selected folder";
  if (text::trim_unicode_whitespace(name).empty()) return "Selected folder";
  // The folder's own name may hold what a name shown to the member may not (a line feed, a
  // text-direction override): the grant then goes by the plain label. The name itself is kept as
  // the folder spells it, spaces included; the guards keep its edges from being trimmed away
  // unchecked.
  if (!text::normalise_given_name("x" + name + "x", std::numeric_limits<std::size_t>::max()))
    return "Selected folder";
  // The store holds at most 160 bytes: 160 characters can take more, so cut by bytes on a boundary.
  auto cut = std::string(text::truncate_utf8_bytes(text::utf8_prefix_chars(name, 160), kMaxGrantNameBytes));
  // Checked again after the cut, because a name that starts with a long run of blanks may have
  // lost its visible part.
  if (text::trim_unicode_whitespace(cut).empty()) return "Selected folder";
  return cut;
}

// Sorts a pick into already granted, same path under another identity, or new, looking only at
// grants of this scope and owner. The index points into the vector passed in, so it holds only
// until that is reordered or changed; for New it means nothing.
Expected<PickAdmission, IpcError> admit_picked_folder(const std::vector<StoredDocumentGrant>& grants,
                                                      std::string_view scope_id, std::string_view owner_id,
                                                      std::string_view new_grant_id, const fs::path& canonical_root) {
  // The same root is sought through the whole list before overlaps are considered, since a folder
  // also lies within itself and would be refused as overlapping its own grant.
  for (std::size_t i = 0; i < grants.size(); ++i) {
    const auto& g = grants[i];
    if (g.scope_id != scope_id || g.owner_id != owner_id || g.root != canonical_root) continue;
    // Only the stored identity is lowered here, so new_grant_id has to arrive in lower case to
    // match.
    if (text::ascii_lower(g.identity()) == new_grant_id) return PickAdmission{PickAdmission::Outcome::Existing, i};
    return PickAdmission{PickAdmission::Outcome::Repicked, i};
  }
  for (const auto& g : grants) {
    if (g.scope_id != scope_id || g.owner_id != owner_id) continue;
    // Tested both ways: with /a/b granted, neither /a nor /a/b/c can be added.
    if (path_within(canonical_root, g.root) || path_within(g.root, canonical_root))
      return std::unexpected(IpcError::runtime("this folder overlaps one that is already connected"));
  }
  return PickAdmission{PickAdmission::Outcome::New, 0};
}

// Goes from the cheap checks on the path to the policy and then to the store, and writes only for
// a re-picked or a new folder.
Expected<DocumentFolderGrant, IpcError> admit_chosen_folder(const DocumentsEnv& env, std::string_view scope_id,
                                                            const DocumentOwner& owner_before, const fs::path& chosen) {
  if (chosen.empty()) return std::unexpected(IpcError::runtime("the selected folder is unavailable"));
  auto lock = TRY(try_home_access_lock());
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  // The identity may have changed while the chooser was open; the folder must not be granted to
  // someone other than the person who opened it.
  if (owner.owner_id != owner_before.owner_id)
    return std::unexpected(IpcError::runtime("the active identity changed while choosing a folder; try again"));
  std::error_code ec;
  // The checks, the grant id and the stored root use this resolved path, so a link to the home
  // folder is recognised as the home folder.
  auto canonical = fs::canonical(chosen, ec);
  if (ec) return std::unexpected(IpcError::runtime("the selected folder is unavailable"));
  struct stat st{};
  if (::stat(canonical.c_str(), &st) != 0) return std::unexpected(IpcError::runtime("the selected folder is unavailable"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(IpcError::runtime("select a folder, not a file"));
  auto home = env.context->home();
  if (home.empty()) return std::unexpected(IpcError::runtime("home directory is unavailable"));
  auto canonical_home_path = TRY(canonical_home(home));
  if (canonical == canonical_home_path)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "choose a specific folder instead of your whole home folder"));
  auto kind = source_kind_with_mounts(canonical, env.mount_table());
  auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
  if (!TRY(policy_allows_root(*env.context, policy, canonical, kind)))
    return std::unexpected(IpcError::runtime("your organization's document policy does not allow this folder"));
  auto grant_id = TRY(grant_id_for(owner.principal, scope_id, canonical));
  if (env.app_data.empty()) return std::unexpected(IpcError::runtime("document consent store is unavailable"));
  auto registry = TRY(load_document_grants_for_owners(env.app_data, {{owner.principal, std::string(scope_id)}},
                                                      std::nullopt, env.audit));
  auto admission = TRY(admit_picked_folder(registry.grants, scope_id, owner.owner_id, grant_id, canonical));
  auto view_env = env.view_env();
  auto status_of = [](const StoredDocumentGrant& g) {
    return g.paused ? DocumentGrantStatus::Paused : DocumentGrantStatus::Active;
  };
  switch (admission.outcome) {
    // Picking a connected folder again writes nothing, and a paused grant stays paused.
    case PickAdmission::Outcome::Existing: {
      const auto& g = registry.grants[admission.index];
      return public_folder_grant(g, status_of(g), policy.has_value(), view_env);
    }
    case PickAdmission::Outcome::Repicked: {
      // A reference, not a copy: the new binding has to land in the registry that is saved below.
      // The grant keeps its id, name and paused state.
      auto& g = registry.grants[admission.index];
      TRY(env.audit("repick", g, true));
      g.binding = grant_id;
      TRY(save_document_grants(env.app_data, registry));
      invalidate_search_snapshot();
      return public_folder_grant(g, status_of(g), policy.has_value(), view_env);
    }
    case PickAdmission::Outcome::New:
      break;
  }
  // The limit applies to new grants alone; the two cases above have returned by now and do not
  // lengthen the list.
  if (registry.grants.size() >= kMaxGrants)
    return std::unexpected(IpcError::runtime("document consent store has reached its safe limit"));
  // The name comes from the path as chosen, the root from the resolved one, so a folder picked
  // through a link shows the link's name.
  StoredDocumentGrant grant{grant_id, owner.owner_id, std::string(scope_id), canonical, folder_name_for_root(chosen),
                            kind, false, std::nullopt};
  TRY(env.audit("add", grant, true));
  registry.grants.push_back(grant);
  // Orders the store by id rather than by time of picking. The sort moves elements about, which is
  // why the answer below is built from the separate grant and not from the back of the list.
  std::stable_sort(registry.grants.begin(), registry.grants.end(),
                   [](const StoredDocumentGrant& a, const StoredDocumentGrant& b) { return a.id < b.id; });
  TRY(save_document_grants(env.app_data, registry));
  invalidate_search_snapshot();
  return public_folder_grant(grant, DocumentGrantStatus::Active, policy.has_value(), view_env);
}

// Pauses, resumes or removes one grant of the current owner. A malformed id is turned away before
// the lock is taken.
Expected<void, IpcError> change_folder_grant(const DocumentsEnv& env, std::string_view scope_id, std::string_view root_id,
                                             DocumentGrantAction action) {
  if (!is_hex64(root_id)) return std::unexpected(IpcError::runtime("invalid document folder grant"));
  auto lock = TRY(try_home_access_lock());
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  if (env.app_data.empty()) return std::unexpected(IpcError::runtime("document consent store is unavailable"));
  auto registry = TRY(load_document_grants(env.app_data));
  // Scope and owner must match as well as the id, so a grant belonging to another owner is
  // reported as not found.
  auto it = std::find_if(registry.grants.begin(), registry.grants.end(), [&](const StoredDocumentGrant& g) {
    return g.id == root_id && g.scope_id == scope_id && g.owner_id == owner.owner_id;
  });
  if (it == registry.grants.end()) return std::unexpected(IpcError::runtime("document folder grant was not found"));
  // Only resuming needs the folder to exist and the policy to allow it. Pausing and removing skip
  // this, so they still work once the folder is gone or the policy has changed.
  if (action == DocumentGrantAction::Resume) {
    std::error_code ec;
    auto canonical = fs::canonical(it->root, ec);
    if (ec) return std::unexpected(IpcError::runtime("document folder is unavailable"));
    auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
    if (!TRY(policy_allows_root(*env.context, policy, canonical, source_kind_with_mounts(canonical, env.mount_table()))))
      return std::unexpected(IpcError::runtime("your organization's document policy no longer allows this folder"));
  }
  // Indexed by the value of the action, so the words must stay in the order of
  // DocumentGrantAction: Remove is 2 and gives "remove".
  static constexpr std::string_view words[] = {"pause", "resume", "remove"};
  // Has to come before the switch, since erasing the grant leaves the iterator invalid.
  TRY(env.audit(words[static_cast<int>(action)], *it, true));
  switch (action) {
    case DocumentGrantAction::Pause: it->paused = true; break;
    case DocumentGrantAction::Resume: it->paused = false; break;
    case DocumentGrantAction::Remove: registry.grants.erase(it); break;
  }
  TRY(save_document_grants(env.app_data, registry));
  invalidate_search_snapshot();
  return {};
}

}  // namespace velmoria::documents
