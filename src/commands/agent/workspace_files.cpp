/*
 * Lists the files of one folder for the composer, by one of two routes. Without a member folder it
 * lists the teammate's own workspace; with one, it opens that folder, looks for a grant covering
 * it, writes an audit row and only then answers. A folder without a grant gets its own kind of
 * reply, so it cannot pass for an empty one. The codec and the schema at the end describe that
 * reply's JSON shape and have to stay in step with each other.
 */
#include "commands/agent/workspace_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "agent/tools/search.h"
#include "agent/tools/workspace.h"
#include "agent_grants/grant_store.h"
#include "audit/audit_store.h"
#include "core/app_paths.h"
#include "core/text/utf8.h"
#include "documents/path_text.h"
#include "shell/sandbox/profile.h"
#include "ship/teammate_workspace.h"

namespace velmoria::commands {
namespace {

namespace fs = std::filesystem;
using Reply = Expected<WorkspaceFilesReply, IpcError>;

Reply list_folder(const agent::Workspace& workspace) {
  auto files = agent::list_workspace_files(agent::ToolContext::of(workspace));
  if (!files) {
    const agent::ToolError& e = files.error();
    // An I/O error passes on its bare message, other kinds their display text; the code is 0
    // because the reason is carried in the text alone.
    return std::unexpected(IpcError::io(IoError{e.kind == agent::ToolErrorKind::Io ? e.message : e.display(), 0}));
  }
  return WorkspaceFilesReply::listed(std::move(*files));
}

// This route checks no grant and writes no audit row, unlike member_files; the folder comes from
// the app data path and the two ids, not from a path the caller names.
Reply teammate_files(const fs::path& app_data, const std::string& scope_id, const std::string& mushroom) {
  fs::path folder = TRY(ship::ensure_workspace_dir(app_data, scope_id, mushroom));
  auto workspace = agent::Workspace::create(folder);
  if (!workspace) return std::unexpected(IpcError::io(workspace.error()));
  return list_folder(*workspace);
}

// Whether an agent folder grant covers the opened folder. Every failure on the way (no store, an
// unreadable one, a folder that cannot be pinned) is simply no grant.
bool held_by_grant(const fs::path& app_data, const agent::Workspace& workspace) {
  std::error_code ec;
  fs::path store_folder = fs::canonical(app_data, ec);
  if (ec) return false;
  auto registry = grants::load_registry(store_folder, shell::jail_available());
  if (!registry) return false;
  auto pin = grants::pin_folder(workspace.root());
  if (!pin) return false;
  // The grant is judged on the folder the listing will walk: the handle opened first must still be
  // the folder found at the path.
  struct stat st {};
  if (::fstat(workspace.root_fd(), &st) != 0) return false;
  // Device and inode together identify a folder. If another one was put at the path between the
  // two openings, the numbers differ and the answer is no grant.
  if (static_cast<std::uint64_t>(st.st_dev) != pin->dev || static_cast<std::uint64_t>(st.st_ino) != pin->ino) return false;
  return grants::matching_grant(registry->grants, workspace.root(), pin->dev, pin->ino).match.has_value();
}

// Works in a fixed order: open, judge, audit, answer. Failures before the audit are held in
// `refusal` instead of being returned at once, so that refused requests leave a row as well.
Reply member_files(const Context& context, const fs::path& app_data, const std::string& scope_id,
                   const std::string& mushroom, const std::string& member_folder) {
  std::optional<IoError> refusal = documents::folder_path_refusal(member_folder);
  std::optional<agent::Workspace> workspace;
  bool held = false;
  if (!refusal) {
    auto opened = agent::Workspace::create(member_folder);
    if (opened) {
      workspace = std::move(*opened);
      held = held_by_grant(app_data, *workspace);
    } else {
      refusal = IoError{"", opened.error().code};
    }
  }
  Json payload = Json::object();
  payload["surface"] = "composer_mention_menu";
  payload["scope_id"] = scope_id;
  payload["mushroom"] = mushroom;
  payload["requested"] = audit_requested_text(member_folder);
  // Null when the folder was refused or could not be opened; `requested` still shows what was
  // asked for.
  payload["path"] = workspace ? Json(text::repair_utf8(workspace->root().native())) : Json(nullptr);
  // Records the grant decision, made before the listing is tried, so it stays true even if
  // list_folder then fails.
  payload["listed"] = held;
  payload["names_only"] = true;
  auto row = audit::log_action(context, audit::ActionType::FsRead, std::string("workspace_files"), payload, true);
  // Without an audit row nothing is listed; this error also takes precedence over a pending
  // refusal.
  if (!row) return std::unexpected(IpcError::audit("workspace listing audit failed: " + row.error().display()));
  if (refusal) return std::unexpected(IpcError::io(*refusal));
  if (!held) return WorkspaceFilesReply::folder_not_held();
  return list_folder(*workspace);
}

}  // namespace

// Text of up to kMemberFolderMaxBytes bytes is kept whole. Longer text is cut to that many
// characters, so the result may exceed the limit in bytes. With a limit of 4, five two-byte
// letters (10 bytes) stop at byte 8, where the fifth begins, leaving four letters; the cut does
// not split a character in valid UTF-8.
std::string audit_requested_text(std::string_view folder) {
  if (folder.size() <= kMemberFolderMaxBytes) return std::string(folder);
  std::size_t characters = 0;
  std::size_t at = 0;
  for (; at < folder.size(); ++at) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(folder[at]) & 0xC0) != 0x80 && characters++ == kMemberFolderMaxBytes) break;
  }
  return std::string(folder.substr(0, at));
}

Async<Reply> workspace_files(std::string scope_id, std::string mushroom, std::optional<std::string> member_folder,
                             AppHandle& app) {
  // The task keeps this pointer, so the context must outlive it; the other inputs are moved in.
  const Context* context = &app.context();
  auto app_data = resolve_app_data(*context);
  if (!app_data)
    return Async<Reply>::ready(std::unexpected(IpcError::io(IoError{"app_data_dir: " + app_data.error().display(), 0})));
  return run_blocking("workspace_files", [context, app_data = std::move(*app_data), scope_id = std::move(scope_id),
                                          mushroom = std::move(mushroom),
                                          member_folder = std::move(member_folder)]() -> Reply {
    // Only an absent folder selects the teammate's own; an empty string counts as given and goes
    // through the member checks.
    if (!member_folder) return teammate_files(app_data, scope_id, mushroom);
    return member_files(*context, app_data, scope_id, mushroom, *member_folder);
  });
}

void declare_workspace_files_commands(CommandTable& table) {
  table.add("workspace_files", &workspace_files, {"scope_id", "mushroom", "member_folder"})
      .owner(12)
      .doc(" Lists the files of a teammate's workspace folder for the composer: the desk's own folder, or\n"
           " `memberFolder` when an agent folder grant covers it (audited first). Names only, at most 5,000.");
}

}  // namespace velmoria::commands

namespace velmoria {

// Accepts {"kind": "listed", "files": ["a.txt"]} or {"kind": "folder_not_held"}. Further fields
// are ignored, while a listed reply without `files` is an error and not an empty list.
JsonResult<commands::WorkspaceFilesReply> JsonCodec<commands::WorkspaceFilesReply>::read(const Json& j) {
  using R = commands::WorkspaceFilesReply;
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string())
    return std::unexpected(invalid_type(j, "enum WorkspaceFilesReply"));
  const auto& kind = j["kind"].get_ref<const std::string&>();
  if (kind == "listed") {
    if (!j.contains("files")) return std::unexpected(JsonReadError{"missing field `files`"});
    return R::listed(TRY(read_json<std::vector<std::string>>(j["files"])));
  }
  if (kind == "folder_not_held") return R::folder_not_held();
  return std::unexpected(
      JsonReadError{fmt::format("unknown variant `{}`, expected `listed` or `folder_not_held`", kind)});
}

Json JsonCodec<commands::WorkspaceFilesReply>::write(const commands::WorkspaceFilesReply& v) {
  Json out = Json::object();
  // `files` is written for a listing only, even when it is empty, since the reader requires it
  // there.
  if (v.kind == commands::WorkspaceFilesReply::Kind::Listed) {
    out["kind"] = "listed";
    out["files"] = write_json(v.files);
  } else {
    out["kind"] = "folder_not_held";
  }
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

// The tag "kind", the variant names and the `files` field repeat by hand what the codec above
// reads and writes; a change to one needs the same change in the other.
TypeDescription SchemaType<commands::WorkspaceFilesReply>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"WorkspaceFilesReply", identity_value("WorkspaceFilesReply", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "WorkspaceFilesReply";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "kind";
    VariantDescription listed{"listed", " The folder's files, as workspace-relative paths. There may be none.",
                              VariantDescription::Data::Named, {}};
    listed.fields.push_back(
        FieldDescription{"files", "", false, SchemaType<std::vector<std::string>>::describe(registry)});
    VariantDescription not_held{"folder_not_held",
                                " The member's own folder, which no stored folder permission covers, so nothing was\n"
                                " listed. This is not an empty folder.",
                                VariantDescription::Data::None, {}};
    inner.variants.push_back(std::move(listed));
    inner.variants.push_back(std::move(not_held));
    return NamedTypeDescription{
        "WorkspaceFilesReply",
        " What `workspace_files` answers: a tagged answer and not a bare list, so that a folder whose listing was\n"
        " refused can never be taken for a folder with nothing in it.",
        id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
