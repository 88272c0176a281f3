// A personal-brain test whose member can grant folders to the document library as the application
// does (the bearer's subject backed by a stored personal session, the grants in the data folder),
// with what the runtime stand-in's vault received and holds, and the notes-folder state files.
#pragma once

#include <algorithm>
#include <fstream>

#include "audit/audit_store.h"
#include "auth/personal_credential.h"
#include "auth/session.h"
#include "commands/documents/documents.h"
#include "commands/personal_brain/notes_sync.h"
#include "documents/grant_changes.h"
#include "personal_brain/personal_scope_test.h"
#include "runtime/http.h"

namespace velmoria::testing {

class GrantedNotesTest : public PersonalScopeTest {
 protected:
  AppHandle app{world.context, pools, nullptr};
  std::filesystem::path state;  // beside the audit database

  struct Granted {
    std::string id;
    std::string name;
    std::filesystem::path root;
  };
  // One PUT the vault received: the paths sent and the paths deleted, as sent.
  struct Batch {
    std::vector<std::string> items, deleted;
    bool operator==(const Batch&) const = default;
  };

  GrantedNotesTest() {
    EXPECT_TRUE(world.index->set_requires_personal_credential(scope, true));
    const auto exp = static_cast<std::uint64_t>(unix_now() + 3600);
    EXPECT_TRUE(auth::store_personal_session(scope, auth::PersonalSessionRecord{"a", "r", exp, world.seed().user_id, ""}));
    state = commands::notes_folder::state_dir(world.context).value();
  }
  ~GrantedNotesTest() override { commands::notes_folder::stop_flag().store(false); }

  // A folder below the member's home, granted to the scope through the document library.
  Granted grant(const std::string& name) {
    auto folder = world.dir / "Documents" / name;
    std::filesystem::create_directories(folder);
    const auto env = commands::documents_env(app);
    auto owner = documents::current_document_owner(env.owner_sources, scope);
    if (!owner) {
      ADD_FAILURE() << "document owner: " << owner.error().display();
      return {};
    }
    auto granted = documents::admit_chosen_folder(env, scope, *owner, folder);
    if (!granted) {
      ADD_FAILURE() << "grant " << name << ": " << granted.error().display();
      return {};
    }
    return Granted{granted->id, granted->name, std::filesystem::canonical(folder)};
  }
  void change(const Granted& g, documents::DocumentGrantAction action) {
    auto changed = documents::change_folder_grant(commands::documents_env(app), scope, g.id, action);
    ASSERT_TRUE(changed) << changed.error().display();
  }
  void lock_brain() { auth::personal_credential::remove(scope, scope); }

  static void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }

  std::string vault_path() const { return "/admin/adapters/" + scope + "/vault/personal/items"; }
  // Every PUT to the vault so far, in order, each list sorted (the walk's order is the system's).
  std::vector<Batch> batches() const {
    std::vector<Batch> out;
    for (const auto& r : world.runtime->requests_to(vault_path())) {
      auto body = parse_json(r.body);
      Batch b;
      if (body && body->is_object()) {
        for (const auto& i : body->value("items", Json::array())) b.items.push_back(i.value("relative_path", "?"));
        for (const auto& d : body->value("deleted", Json::array())) b.deleted.push_back(d.is_string() ? d.get<std::string>() : "?");
      }
      std::sort(b.items.begin(), b.items.end());
      std::sort(b.deleted.begin(), b.deleted.end());
      out.push_back(std::move(b));
    }
    return out;
  }
  // The paths the stand-in's vault holds for the scope, sorted.
  std::vector<std::string> held() const {
    runtime::HttpRequest request;
    request.method = "GET";
    request.url = world.runtime->base_url() + "/__standin/personal_sync?tenant_id=" + scope;
    auto reply = request.send();
    std::vector<std::string> out;
    if (!reply) {
      ADD_FAILURE() << reply.error().display();
      return out;
    }
    const Json items = parse_json(reply->body).value_or(Json::object()).value("items", Json::object());
    for (const auto& [key, item] : items.items())
      out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Replies the vault gives before it stores again (each {"status", "body"}).
  void script_vault(const Json& replies) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = world.runtime->base_url() + "/__standin/personal_sync";
    request.json_body(Json{{"tenant_id", scope}, {"vault_replies", replies}});
    auto reply = request.send();
    ASSERT_TRUE(reply) << reply.error().display();
  }

  // The audit rows of one action, their payloads in order.
  std::vector<Json> audit_rows(std::string_view action) const {
    std::vector<Json> out;
    auto path = audit::audit_db_path(world.context);
    if (!path || !std::filesystem::exists(*path)) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == action) out.push_back(parse_json(row.payload_text).value_or(Json()));
      return true;
    }));
    return out;
  }
  std::filesystem::path cursor(const Granted& g) const { return personal_brain::cursor_path(state, g.id).value(); }
};

}  // namespace velmoria::testing
