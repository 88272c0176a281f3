// The key and preset commands through the real dispatcher against the runtime stand-in: the order
// in which each command refuses, what travels on the wire, the stand-in's records read back, and
// that a key never reaches the log, the audit rows or an answer.
#include <fstream>
#include <sstream>

#include "router_config/revealed_key_cache.h"
#include "runtime/http.h"
#include "support/backend_world.h"
#include "support/log_capture.h"

namespace velmoria::testing {
namespace {

class KeyPresetCommands : public BackendWorld {
 protected:
  std::size_t sent() const { return standin_->requests().size(); }
  // Preset commands take no tenant argument; they use the one selected here.
  void activate() { ok("tenant_switch", R"({"tenantId":"velmoria-dev"})"); }
  // Joins the raw bytes of each regular file below root into one string to search. A missing root
  // gives an empty string, because the iterator would otherwise throw.
  std::string all_files_under(const std::filesystem::path& root) {
    std::string out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // Binary mode keeps the bytes as stored, so a key inside a database file can be found too.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out += bytes.str();
    }
    return out;
  }
  // POST to one of the stand-in's control routes.
  void control(std::string_view what, const Json& body) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = standin_->base_url() + "/__standin/" + std::string(what);
    request.json_body(body);
    auto reply = request.send();
    // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to be
    // void.
    ASSERT_TRUE(reply.has_value()) << reply.error().display();
  }
};

// One row: a command with its raw JSON arguments, whether a tenant is active when it runs, and the
// error expected.
struct Refusal {
  std::string command;
  std::string args;
  bool active_tenant;
  std::string error;  // exact, or the start of it when it ends with "*"
};

TEST_F(KeyPresetCommands, EachCommandRefusesInItsOwnOrderAndSendsNothing) {
  // Overlong values for two different stages: the 129-character tenant ends as a keychain failure,
  // the 257-character account id as an invalid id.
  const std::string long_tenant(129, 't');
  const std::string long_id(257, 'a');
  // Rows with several faults fix the order of the checks. Deleting with tenant nobody, provider "a
  // b" and account ".." reports the key service, so the provider is checked before the account id,
  // and both before the tenant's token is looked up. A change in the order of checks shows up here
  // as a different error text.
  const std::vector<Refusal> table{
      // The dispatcher's argument checks come before everything.
      {"byok_add_account", R"({"tenantId":"velmoria-dev","payload":{"provider":"openai","label":"l"}})", true,
       "invalid args `payload` for command `byok_add_account`*"},
      {"model_presets_get", "{}", false, "invalid args `presetId` for command `model_presets_get`*"},
      {"model_presets_resolve", R"({"presetId":"p","context":{"extra_variables":null}})", true,
       "invalid args `context` for command `model_presets_resolve`*"},
      {"model_presets_resolve", R"({"presetId":"p","context":{"extra_variables":{"n":1}}})", true,
       "invalid args `context` for command `model_presets_resolve`*"},
      {"model_presets_update", R"({"presetId":"p","payload":null})", true,
       "invalid args `payload` for command `model_presets_update`*"},
      {"model_presets_create", R"({"payload":{"id":"p","title":"t","system_prompt":"s"}})", true,
       "invalid args `payload` for command `model_presets_create`*"},
      {"byok_principal_account_grants_replace",
       R"({"tenantId":"velmoria-dev","provider":"openai","accountId":"a","workspaceIds":[],"expectedRevision":-1})", true,
       "invalid args `expectedRevision`*"},
      // Then the active tenant, for the preset commands, whatever else is wrong.
      {"model_presets_get", R"({"presetId":".."})", false, "tenant error: no active tenant selected"},
      {"model_presets_list", "{}", false, "tenant error: no active tenant selected"},
      {"model_presets_create", R"({"payload":{"id":"p","title":"t","system_prompt":"s","model_id":"m"}})", false,
       "tenant error: no active tenant selected"},
      {"model_presets_resolve", R"({"presetId":"/"})", false, "tenant error: no active tenant selected"},
      // Then the path segments, before the keychain, except for an add.
      {"model_presets_get", R"({"presetId":".."})", true, "runtime error: invalid preset id"},
      {"model_presets_delete", R"({"presetId":"a/b"})", true, "runtime error: invalid preset id"},
      {"model_presets_update", R"({"presetId":"","payload":{}})", true, "runtime error: invalid preset id"},
      {"model_presets_resolve", R"({"presetId":"..."})", true, "runtime error: invalid preset id"},
      {"byok_delete_account", R"({"tenantId":"nobody","provider":"a b","accountId":".."})", true,
       "runtime error: invalid key service"},
      {"byok_delete_account", R"({"tenantId":"nobody","provider":"openai","accountId":".."})", true,
       "runtime error: invalid key account id"},
      {"byok_set_default", R"({"tenantId":"nobody","provider":"openai","accountId":")" + long_id + R"("})", true,
       "runtime error: invalid key account id"},
      {"byok_principal_account_grants_replace",
       R"({"tenantId":"bad.tenant","provider":"/","accountId":"a","workspaceIds":[],"expectedRevision":0})", true,
       "runtime error: invalid key service"},
      {"byok_principal_account_grants_replace",
       R"({"tenantId":"bad.tenant","provider":"openai","accountId":"...","workspaceIds":[],"expectedRevision":0})", true,
       "runtime error: invalid key account id"},
      {"byok_add_account", R"({"tenantId":"velmoria-dev","payload":{"provider":"a/b","label":"l","api_key":"k"}})", true,
       "runtime error: invalid key service"},
      // The add reads the bearer before it checks the provider.
      {"byok_add_account", R"({"tenantId":"nobody","payload":{"provider":"a/b","label":"l","api_key":"k"}})", true,
       "tenant error: active tenant nobody has no token in keychain (was it deleted?)"},
      {"byok_list", R"({"tenantId":"nobody"})", true,
       "tenant error: active tenant nobody has no token in keychain (was it deleted?)"},
      {"byok_list", R"({"tenantId":"a.b"})", true, "tenant error: keychain access failed"},
      {"byok_principal_accounts_list", R"({"tenantId":")" + long_tenant + R"("})", true,
       "tenant error: keychain access failed"},
      {"byok_delete_account", R"({"tenantId":"","provider":"openai","accountId":"a"})", true,
       "tenant error: keychain access failed"},
  };
  // Makes the switch happen once, just before the first row that needs it.
  bool active = false;
  // Rows without an active tenant first; the switch cannot be undone.
  for (bool want_active : {false, true}) {
    for (const auto& row : table) {
      // Each pass runs only its own half of the table, so a row may stand anywhere in it.
      if (row.active_tenant != want_active) continue;
      if (want_active && !active) {
        activate();
        active = true;
      }
      SCOPED_TRACE(row.command + " " + row.args);
      // Counted after a possible activate(), so that requests made by the switch are not charged
      // to the row.
      const std::size_t before = sent();
      auto error = err(row.command, row.args);
      // A trailing star is cut off and the rest compared as a prefix, which leaves the parser's
      // wording after it open.
      if (row.error.ends_with("*")) EXPECT_TRUE(error.starts_with(row.error.substr(0, row.error.size() - 1))) << error;
      else EXPECT_EQ(error, row.error);
      EXPECT_EQ(sent(), before);
    }
  }
}

TEST_F(KeyPresetCommands, ARefusedBaseUrlIsTheRuntimeKind) {
  // Plain http to a host that is not local is refused as transport, and the error says runtime
  // where a missing token would say tenant.
  env_->set("VELMORIA_RUNTIME_URL", "http://example.com");
  auto error = err("byok_list", R"({"tenantId":"velmoria-dev"})");
  EXPECT_TRUE(error.starts_with("runtime error: insecure runtime transport: ")) << error;
  // The base URL is taken before an id is looked at.
  error = err("byok_delete_account", R"({"tenantId":"velmoria-dev","provider":"/","accountId":"a"})");
  // The provider "/" alone would give "invalid key service"; getting the transport error instead
  // proves which check runs first.
  EXPECT_TRUE(error.starts_with("runtime error: insecure runtime transport: ")) << error;
}

TEST_F(KeyPresetCommands, KeyAccountsAreAddedListedMadeDefaultAndDeleted) {
  const std::string tenant = R"("tenantId":"velmoria-dev")";
  auto first = ok("byok_add_account", "{" + tenant + R"(,"payload":{"provider":"openai","label":"Main","api_key":"sk-first-000000001111"}})");
  // The first account of a provider becomes its default without being asked, and the mask shows
  // the last four characters of the key.
  EXPECT_EQ(first["label"], "Main");
  EXPECT_EQ(first["key_masked"], "sk-...1111");
  EXPECT_EQ(first["is_default"], true);
  // Exactly account_id, label, key_masked and is_default; an added member, such as the full key,
  // would fail here.
  EXPECT_EQ(first.size(), 4u);
  auto second = ok("byok_add_account", "{" + tenant + R"(,"payload":{"provider":"openai","label":"Spare","api_key":"sk-second-00000002222"}})");
  // A later account does not take over the default.
  EXPECT_EQ(second["is_default"], false);

  // The add request: the provider in the path, exactly two body members, the bearer and the
  // content type and nothing of the client version or an idempotency key.
  auto adds = standin_->requests_to("/byok/openai/accounts");
  ASSERT_EQ(adds.size(), 2u);
  // Parsing both sides ignores member order and spacing but still catches an extra or missing
  // member. The provider is not in the body because the path carries it.
  EXPECT_EQ(Json::parse(adds[0].body), Json::parse(R"({"label":"Main","api_key":"sk-first-000000001111"})"));
  EXPECT_EQ(adds[0].header("Authorization"), "Bearer " + standin_->seed().bearer);
  EXPECT_EQ(adds[0].header("Content-Type"), "application/json");
  EXPECT_EQ(adds[0].header_count("X-Velmoria-Client-Version"), 0u);
  EXPECT_EQ(adds[0].header_count("Idempotency-Key"), 0u);

  auto listing = ok("byok_list", "{" + tenant + "}");
  const auto& openai = listing["providers"]["openai"];
  ASSERT_EQ(openai["accounts"].size(), 2u);
  // The default is given once per provider, as an account id beside the list.
  EXPECT_EQ(openai["default_account_id"], first["account_id"]);
  // An account that has not been used yet reports null here.
  EXPECT_EQ(openai["accounts"][1]["last_used_at"], nullptr);
  EXPECT_EQ(openai["accounts"][0].size(), 6u);

  const std::string second_id = second["account_id"];
  // A command with nothing to return answers JSON null on success.
  EXPECT_EQ(ok("byok_set_default", "{" + tenant + R"(,"provider":"openai","accountId":")" + second_id + R"("})"), nullptr);
  EXPECT_EQ(ok("byok_list", "{" + tenant + "}")["providers"]["openai"]["default_account_id"], second_id);
  EXPECT_EQ(ok("byok_delete_account", "{" + tenant + R"(,"provider":"openai","accountId":")" + second_id + R"("})"), nullptr);
  auto after = ok("byok_list", "{" + tenant + "}")["providers"]["openai"];
  ASSERT_EQ(after["accounts"].size(), 1u);
  // The deleted account was the default at that moment, so the default has to pass to the one that
  // remains.
  EXPECT_EQ(after["default_account_id"], first["account_id"]);

  // The id is well formed and passes the local checks, so this refusal comes from the runtime: its
  // status and detail are put into a tenant error.
  EXPECT_EQ(err("byok_delete_account", "{" + tenant + R"(,"provider":"openai","accountId":")" + second_id + R"("})"),
            "tenant error: runtime returned 404: key account not found");
}

TEST_F(KeyPresetCommands, RuntimeRepliesAreClassifiedByRoute) {
  const std::string list = R"({"tenantId":"velmoria-dev"})";
  const std::string add = R"({"tenantId":"velmoria-dev","payload":{"provider":"openai","label":"l","api_key":"sk-0123456789abc"}})";
  const std::string remove = R"({"tenantId":"velmoria-dev","provider":"openai","accountId":"a"})";
  // One row sets the reply for a method and path, then the command that should meet it. Besides
  // the error text and "null", the answer "ok" accepts any successful reply, and a trailing star
  // again means a prefix.
  struct Scripted {
    std::string method, path;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string command, args, answer;  // answer: the error text, or "null" for success
  };
  // Longer than an error will carry: of these 500 characters the expected text keeps 400.
  const std::string long_detail(500, 'd');
  // The same status can mean different things: 204 completes a delete or a default change, but an
  // add needs a body and calls the empty one malformed. Error text comes from the detail member,
  // and a body that is not JSON falls back to the status number, hence "500: 500". A 403 with the
  // personal access header gets its own prefix, while the 401 without it stays an ordinary runtime
  // error. Malformed answers name the path to the missing field.
  const std::vector<Scripted> table{
      {"POST", "/byok/openai/accounts", 204, "", {}, "byok_add_account", add,
       "tenant error: malformed add_account response: Failed to read JSON: *"},
      {"POST", "/byok/openai/accounts", 201,
       R"({"account_id":"a","label":"l","key_masked":"m","is_default":true})", {}, "byok_add_account", add, "ok"},
      {"DELETE", "/byok/openai/accounts/a", 204, "", {}, "byok_delete_account", remove, "null"},
      {"PATCH", "/byok/openai/accounts/a/default", 204, "", {}, "byok_set_default", remove, "null"},
      {"DELETE", "/byok/openai/accounts/a", 409, R"({"detail":"account in use"})", {}, "byok_delete_account", remove,
       "tenant error: runtime returned 409: account in use"},
      {"GET", "/byok", 500, "<html>oops</html>", {}, "byok_list", list, "tenant error: runtime returned 500: 500"},
      {"GET", "/byok", 400, R"({"detail":")" + long_detail + R"("})", {}, "byok_list", list,
       "tenant error: runtime returned 400: " + std::string(400, 'd')},
      {"GET", "/byok", 200, R"({"providers":{"openai":{"accounts":[{"id":"a","label":"l","created_at":"t"}]}}})", {},
       "byok_list", list,
       "tenant error: malformed byok status response: Failed to read JSON: field `providers`: field `accounts`: missing "
       "field `is_default`"},
      {"GET", "/byok/principal/accounts", 200, R"({"accounts":[{"id":"m"}]})", {}, "byok_principal_accounts_list", list,
       "tenant error: malformed principal accounts response: Failed to read JSON: field `accounts`: missing field "
       "`provider`"},
      {"GET", "/byok", 403, R"({"detail":"personal_scope_credential_mismatch"})",
       {{"X-Velmoria-Personal-Access", "sign_in"}}, "byok_list", list, "tenant error: personal_access:*"},
      {"GET", "/byok", 401, R"({"detail":"token revoked"})", {}, "byok_list", list,
       "tenant error: runtime returned 401: token revoked"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.command + " answered " + std::to_string(row.status) + " " + row.body.substr(0, 60));
    // Several rows script the same route, so a reply left over from an earlier row could answer
    // this one.
    standin_->clear_scripts();
    standin_->script({.method = row.method, .path = row.path, .status = row.status, .body = row.body, .headers = row.headers});
    // call hands back the success flag and the raw JSON, so one loop can check both outcomes.
    auto reply = call(row.command, row.args);
    if (row.answer == "ok") {
      EXPECT_TRUE(reply.ok) << reply.json;
    } else if (row.answer == "null") {
      EXPECT_TRUE(reply.ok) << reply.json;
      EXPECT_EQ(reply.json, "null");
    } else {
      ASSERT_FALSE(reply.ok) << reply.json;
      // The error is a JSON string; parsing removes its quotes and escapes before the comparison.
      const std::string error = Json::parse(reply.json).get<std::string>();
      if (row.answer.ends_with("*")) EXPECT_TRUE(error.starts_with(row.answer.substr(0, row.answer.size() - 1))) << error;
      else EXPECT_EQ(error, row.answer);
    }
  }
}

TEST_F(KeyPresetCommands, MemberGrantsAreReplacedOnlyAtTheCurrentRevision) {
  // The member account is planted through the control route, with one granted workspace, so that
  // the test begins from a known grant.
  control("byok/principal/accounts", Json{{"provider", "openai"}, {"id", "mine-1"}, {"label", "Mine"},
                                          {"api_key", "sk-member-key-0000009999"}, {"granted_workspaces", {"velmoria-dev"}}});
  // The runtime's own answer object, its `accounts` in the runtime's order.
  auto answer = ok("byok_principal_accounts_list", R"({"tenantId":"velmoria-dev"})");
  // Only the accounts member is expected in the answer.
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  const Json& listed = answer["accounts"];
  ASSERT_EQ(listed.size(), 1u);
  // A new account starts at revision 1, the number the replacement below has to quote.
  EXPECT_EQ(listed[0]["grant_revision"], 1);
  EXPECT_EQ(listed[0]["key_masked"], "sk-...9999");
  EXPECT_EQ(listed[0]["last_used_at"], nullptr);

  // The workspace is listed twice to show that the list travels and is stored as given, without
  // removing duplicates.
  const std::string replace =
      R"({"tenantId":"velmoria-dev","provider":"openai","accountId":"mine-1","workspaceIds":["w2","w2"],"expectedRevision":1})";
  auto replaced = ok("byok_principal_account_grants_replace", replace);
  // A successful replacement raises the revision from 1 to 2. The new list takes the place of the
  // old one, so the earlier velmoria-dev grant is gone.
  EXPECT_EQ(replaced["grant_revision"], 2);
  EXPECT_EQ(replaced["granted_workspaces"], Json::parse(R"(["w2","w2"])"));
  auto patch = standin_->requests_to("/byok/principal/accounts/openai/mine-1/grants");
  ASSERT_EQ(patch.size(), 1u);
  // Compared as text, so member names and order are fixed. Provider and account are in the path,
  // and only the list and the expected revision are in the body.
  EXPECT_EQ(patch[0].body, R"({"workspace_ids":["w2","w2"],"expected_revision":1})");

  // The same revision again is stale: refused, and nothing changes.
  EXPECT_EQ(err("byok_principal_account_grants_replace", replace),
            "tenant error: runtime returned 409: grant revision is stale; reload and try again");
  // Read back from the runtime, because the error alone would not show that the stored grant was
  // left untouched.
  auto again = ok("byok_principal_accounts_list", R"({"tenantId":"velmoria-dev"})")["accounts"];
  EXPECT_EQ(again[0]["grant_revision"], 2);
  EXPECT_EQ(again[0]["granted_workspaces"], Json::parse(R"(["w2","w2"])"));
}

TEST_F(KeyPresetCommands, PresetsAreKeptAndResolvedForTheActiveTenant) {
  activate();
  auto list = ok("model_presets_list");
  // The four built-in presets are the baseline; a created preset brings the count to five.
  ASSERT_EQ(list["presets"].size(), 4u);
  for (const auto& p : list["presets"]) EXPECT_EQ(p["is_builtin"], true);

  // The prompt holds three placeholders for the resolve step below: one for a named context field,
  // one for an extra variable and one that nothing fills.
  auto created = ok("model_presets_create",
                    R"({"payload":{"id":"team-helper","title":"Helper","system_prompt":"Hi {{user_name}} of {{team}}, {{unknown}}",)"
                    R"("bound_tool_ids":["mail_send"],"model_id":"claude-sonnet","model_params":null}})");
  EXPECT_EQ(created["version"], 1);
  // The null was left out of the request, as the body below shows, yet the answer still has the
  // member as null.
  EXPECT_EQ(created["model_params"], nullptr);
  EXPECT_EQ(created.size(), 11u);
  EXPECT_EQ(standin_->requests_to("/model-presets").back().body,
            R"({"id":"team-helper","title":"Helper","system_prompt":"Hi {{user_name}} of {{team}}, {{unknown}}","bound_tool_ids":["mail_send"],"model_id":"claude-sonnet"})");
  list = ok("model_presets_list");
  ASSERT_EQ(list["presets"].size(), 5u);
  // The new preset is listed after the four built-in ones, at index 4.
  EXPECT_EQ(list["presets"][4]["id"], "team-helper");

  // Null means "leave unchanged" in an update: both members are dropped, an empty object is sent
  // and the title stays Helper. A caller therefore cannot clear a field by sending null.
  auto updated = ok("model_presets_update", R"({"presetId":"team-helper","payload":{"title":null,"model_params":null}})");
  EXPECT_EQ(standin_->requests_to("/model-presets/team-helper").back().body, "{}");
  EXPECT_EQ(updated["title"], "Helper");
  updated = ok("model_presets_update", R"({"presetId":"team-helper","payload":{"title":"Team helper"}})");
  // Read back with a separate get, so the new title is shown to be stored and not just echoed by
  // the update.
  EXPECT_EQ(ok("model_presets_get", R"({"presetId":"team-helper"})")["title"], "Team helper");

  auto resolved = ok("model_presets_resolve",
                     R"({"presetId":"team-helper","context":{"user_name":"Ada","user_groups":[],"extra_variables":{"team":"Core"}}})");
  // user_name comes from its own field and team from extra_variables. A placeholder without a
  // value stays in the text as written and raises no error.
  EXPECT_EQ(resolved["system_prompt_rendered"], "Hi Ada of Core, {{unknown}}");
  EXPECT_EQ(resolved["bound_tool_ids"], Json::parse(R"(["mail_send"])"));
  EXPECT_EQ(resolved.size(), 8u);
  // The empty user_groups list is sent as it is; the cases below show that null groups are
  // dropped.
  EXPECT_EQ(standin_->requests_to("/model-presets/team-helper/resolve").back().body,
            R"({"user_name":"Ada","user_groups":[],"extra_variables":{"team":"Core"}})");
  // A null context, none at all, an empty one, and one with only nulls and an empty
  // extra_variables must all look the same on the wire.
  for (const char* context : {R"(,"context":null)", "", R"(,"context":{})",
                              R"(,"context":{"user_name":null,"user_groups":null,"extra_variables":{}})"}) {
    ok("model_presets_resolve", std::string(R"({"presetId":"team-helper")") + context + "}");
    EXPECT_EQ(standin_->requests_to("/model-presets/team-helper/resolve").back().body, "{}") << context;
  }

  // The id is valid and the tenant active, so the request goes out and the runtime itself protects
  // its built-in presets.
  EXPECT_EQ(err("model_presets_update", R"({"presetId":"builtin-assistant","payload":{"title":"Mine"}})"),
            "tenant error: runtime returned 403: built-in presets cannot be changed");
  EXPECT_EQ(err("model_presets_delete", R"({"presetId":"builtin-writer"})"),
            "tenant error: runtime returned 403: built-in presets cannot be changed");
  EXPECT_EQ(ok("model_presets_delete", R"({"presetId":"team-helper"})"), nullptr);
  // The get after the delete proves that the preset is gone; the delete's null answer does not
  // show that.
  EXPECT_EQ(err("model_presets_get", R"({"presetId":"team-helper"})"), "tenant error: runtime returned 404: preset not found");

  // Plays for a single request. The preset has only an id, and the check stops at "missing field"
  // so as not to depend on which field is reported first.
  standin_->script({.method = "GET", .path = "/model-presets", .status = 200, .body = R"({"presets":[{"id":"x"}]})", .times = 1});
  auto error = err("model_presets_list");
  EXPECT_TRUE(error.starts_with("tenant error: malformed preset list response: Failed to read JSON: field `presets`: missing field")) << error;
}

TEST_F(KeyPresetCommands, InvalidatingTheResolverCacheEmptiesTheRoutersCache) {
  // A reference to the cache that the command has to empty; a copy would not show the change.
  auto& cache = router_config::revealed_key_cache();
  EXPECT_EQ(ok("byok_invalidate_resolver_cache"), nullptr);  // before any key was revealed
  // Two tenants with different providers, because the command takes no arguments and must drop the
  // entries of both.
  cache.store("velmoria-dev", "openai", "a", "sk-cached");
  cache.store("other", "gemini", "b", "sk-cached-2");
  EXPECT_EQ(ok("byok_invalidate_resolver_cache"), nullptr);
  // An emptied entry reads as no value, the same as one that was never stored.
  EXPECT_EQ(cache.fresh("velmoria-dev", "openai", "a"), std::nullopt);
  EXPECT_EQ(cache.fresh("other", "gemini", "b"), std::nullopt);
  // Repeating the command on the emptied cache succeeds as well.
  EXPECT_EQ(ok("byok_invalidate_resolver_cache"), nullptr);
}

TEST_F(KeyPresetCommands, NoKeyReachesTheLogTheAuditRowsOrAnAnswer) {
  // Starts before the first command, so that lines logged by any of them are captured.
  LogCapture logs;
  // Distinctive texts, so that a match in the search below can only come from these keys.
  const std::string key = "sk-live-NEVER-LOG-THIS-4242";
  const std::string member_key = "sk-member-NEVER-LOG-7777";
  // Puts a second key on the member's own account, so that the principal listing is searched for a
  // leak as well.
  control("byok/principal/accounts",
          Json{{"provider", "gemini"}, {"id", "m1"}, {"label", "Mine"}, {"api_key", member_key}});
  std::string answers;
  // call keeps the answer as raw text, which is what gets searched; a parsed value would have to
  // be written out again.
  auto added = call("byok_add_account",
                    R"({"tenantId":"velmoria-dev","payload":{"provider":"claude","label":"Team","api_key":")" + key + R"("}})");
  ASSERT_TRUE(added.ok) << added.json;
  answers += added.json;
  answers += call("byok_list", R"({"tenantId":"velmoria-dev"})").json;
  answers += call("byok_principal_accounts_list", R"({"tenantId":"velmoria-dev"})").json;

  // The router's peer reveals the key on the same table.
  const std::string account = Json::parse(added.json)["account_id"];
  runtime::HttpRequest reveal;
  reveal.method = "POST";
  reveal.url = standin_->base_url() + "/byok/claude/accounts/" + account + "/reveal";
  reveal.set_header("Authorization", "Bearer " + standin_->seed().bearer);
  auto revealed = reveal.send();
  ASSERT_TRUE(revealed.has_value());
  EXPECT_EQ(Json::parse(revealed->body)["api_key"], key);

  // A refusal whose detail echoes the key reaches the member with the key masked, and never the log.
  standin_->script({.method = "POST", .path = "/byok/claude/accounts", .status = 422,
                    .body = Json{{"detail", "key " + key + " is not valid"}}.dump(), .times = 1});
  auto refused = err("byok_add_account",
                     R"({"tenantId":"velmoria-dev","payload":{"provider":"claude","label":"Again","api_key":")" + key + R"("}})");
  // Only the key inside the detail is replaced; the words around it stay, so the member can still
  // read the reason.
  EXPECT_EQ(refused, "tenant error: runtime returned 422: key [redacted] is not valid");

  EXPECT_EQ(answers.find(key), std::string::npos);
  EXPECT_EQ(answers.find(member_key), std::string::npos);
  // Captured log lines and the files under the data folder are joined, so one search covers both.
  std::string logged;
  for (const auto& line : logs.all()) logged += line + "\n";
  logged += all_files_under(home_.path() / "data");
  EXPECT_EQ(logged.find(key), std::string::npos);
  EXPECT_EQ(logged.find(member_key), std::string::npos);
  // The bearer went out with the commands, so it must stay out of the log and the stored files
  // just like the keys.
  EXPECT_EQ(logged.find(standin_->seed().bearer), std::string::npos);
}

}  // namespace
}  // namespace velmoria::testing
