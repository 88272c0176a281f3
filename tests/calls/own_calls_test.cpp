// The own-call connections: the page's checks, the rule records, the Zoom link check, and the
// commands through the back end's dispatcher against the runtime stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "calls/own_call_world.h"
#include "commands/own_calls/own_calls.h"
#include "schema/schema_json.h"
#include "support/secret_scan.h"
#include "telemetry/app_log.h"

namespace velmoria::calls {
namespace {

using commands::CallRulePredicate;
using testing::kTenant;

// 32 lower-case characters is the shape the page check and the consent command accept. The tables
// below break it one way at a time, with 31 characters or with upper case.
const std::string kAccount(32, 'a');
const std::string kRule = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kDestination = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Has to differ from kDestination: an offer that names the page's own destination is dropped, so
// equal values would make the baseline page lose its offer.
const std::string kHistoryDestination = "16fd2706-8baf-433b-82eb-8c7fada847da";

// The capital letters in the first address matter. The rule command is later compared with these
// same strings, which shows that an address is sent on with its case kept, although case is
// ignored when looking for duplicates.
Json predicate() {
  return Json{{"kind", "granola_reported_attendees_exact_v1"},
              {"emails", {"Ana@Example.com", "bo@example.com"}},
              {"occurred_from", "2026-01-01"},
              {"occurred_before", "2027-01-01"}};
}

// A complete active record. Optional facts are written as null and not left out, because a rule is
// read strictly: erasing the client key or adding an unlisted one gets the whole page refused. The
// id is a parameter so that a table row can build many distinct rules.
Json active_rule(std::string id = kRule) {
  return Json{{"rule_id", id},
              {"rule_revision", 3},
              {"client", {{"kind", "account"}, {"id", "acct-1"}}},
              {"event_ref", nullptr},
              {"contact_account_id_at_enable", nullptr},
              {"predicate", predicate()},
              {"predicate_hash", std::string(64, 'e')},
              {"enabled_at", "2026-11-02T10:00:00Z"}};
}

// Withdrawing blanks the client and the predicate but leaves their keys in place, and adds
// withdrawn_at. The two go together: the table shows that a withdrawn record still holding a
// predicate is refused.
Json withdrawn_rule() {
  Json r = active_rule();
  r["client"] = nullptr;
  r["predicate"] = nullptr;
  r["withdrawn_at"] = "2026-11-03T10:00:00Z";
  return r;
}

// Authorized by default, so the grant, the consent version and the destination must all fit the
// page around it. Source and id are parameters because accounts are unique by the pair: the same
// id under another source is a different account.
Json account(std::string source = "granola", std::string id = kAccount) {
  return Json{{"association_rules", Json::array({active_rule()})},
              {"source", source},
              {"account_id", id},
              {"label", "Work Granola"},
              {"provider_connected", true},
              {"projection_authorized", true},
              {"grant_id", "grant-1"},
              {"consent_version", "quorvel_clients_and_norv_events_v2"},
              {"destination_connection_id", kDestination},
              {"reason", nullptr}};
}

// The offer carries a consent version and destination of its own. An account authorized for
// history only is matched against these and not against the page's values.
Json history_offer() {
  return Json{{"consent_version", "quorvel_client_history_v1"},
              {"disclosure", "History only."},
              {"disclosure_es", "Solo historial."},
              {"destination_connection_id", kHistoryDestination}};
}

// The valid baseline that each table row alters in one respect. Revision 4 is also the number the
// list command is expected to hand back.
Json page() {
  return Json{{"revision", 4},
              {"consent_version", "quorvel_clients_and_norv_events_v2"},
              {"disclosure", "We process your calls."},
              {"disclosure_es", "Procesamos tus llamadas."},
              {"destination_connection_id", kDestination},
              {"client_history_consent", history_offer()},
              {"items", Json::array({account()})}};
}

// Goes from text through the wire parser and then the page check, as a reply body would. Either
// step can yield nullopt, so a refused row doesn't tell which of them refused.
std::optional<commands::OwnCallConnections> checked(const std::string& text) {
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::nullopt;
  return commands::checked_own_call_page(*value);
}

// Two degrees of strictness are tested. A fault inside the history offer costs only the offer, and
// the page is still read without it; a fault in the page, an account or a rule refuses everything.
TEST(OwnCallPage, ChecksTable) {
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
    bool accepted;
    // Compared only when the page was read, so it has no effect on refused rows. The rows that set
    // it to false while accepted are those where a faulty offer must be dropped.
    bool offer_kept = true;
  };
  // Blank means more than ASCII spaces: the Spanish row uses the bytes e3 80 80, the UTF-8 form of
  // the ideographic space U+3000, and is refused just like three plain spaces.
  const Case cases[] = {
      {"as served", [](Json&) {}, true},
      {"offer a number", [](Json& p) { p["client_history_consent"] = 7; }, true, false},
      {"offer without Spanish", [](Json& p) { p["client_history_consent"].erase("disclosure_es"); }, true, false},
      {"offer on the page's destination",
       [](Json& p) { p["client_history_consent"]["destination_connection_id"] = kDestination; }, true, false},
      {"revision -1", [](Json& p) { p["revision"] = -1; }, false},
      {"history version on the page", [](Json& p) { p["consent_version"] = "quorvel_client_history_v1"; }, false},
      {"blank disclosure", [](Json& p) { p["disclosure"] = "   "; }, false},
      {"blank Spanish disclosure", [](Json& p) { p["disclosure_es"] = "\xe3\x80\x80"; }, false},
      {"authorized under history with the offer",
       [](Json& p) {
         // Version and destination change together, since the account has to agree with the offer
         // on both. The page's own version stays as it was, so one page can hold accounts under
         // either consent.
         p["items"][0]["consent_version"] = "quorvel_client_history_v1";
         p["items"][0]["destination_connection_id"] = kHistoryDestination;
       },
       true},
      {"authorized under history without the offer",
       [](Json& p) {
         // The same account as in the row above, with only the offer removed. The refusal
         // therefore comes from the missing offer: history consent on an account has to be backed
         // by one on the page.
         p.erase("client_history_consent");
         p["items"][0]["consent_version"] = "quorvel_client_history_v1";
         p["items"][0]["destination_connection_id"] = kHistoryDestination;
       },
       false, false},
      {"authorized without a grant", [](Json& p) { p["items"][0]["grant_id"] = nullptr; }, false},
      {"unauthorized without a grant",
       [](Json& p) {
         // A missing grant is fine once the account is no longer authorized. The reason is one of
         // the accepted codes; an unlisted one such as \"later\" is refused by a row further down.
         p["items"][0]["projection_authorized"] = false;
         p["items"][0]["grant_id"] = nullptr;
         p["items"][0]["reason"] = "consent_required";
       },
       true},
      {"other reason", [](Json& p) { p["items"][0]["reason"] = "later"; }, false},
      {"other source", [](Json& p) { p["items"][0]["source"] = "meet"; }, false},
      {"upper-case account", [](Json& p) { p["items"][0]["account_id"] = std::string(32, 'A'); }, false},
      {"31-character account", [](Json& p) { p["items"][0]["account_id"] = std::string(31, 'a'); }, false},
      {"one account twice", [](Json& p) { p["items"].push_back(account()); }, false},
      {"same id, other source", [](Json& p) { p["items"].push_back(account("zoom")); }, true},
      {"26 rules",
       [](Json& p) {
         // Each id is different, so the count is what gets refused and not a repeated id.
         Json rules = Json::array();
         for (int i = 0; i < 26; ++i) {
           // The fixed part has 24 characters and %012d adds 12 digits, giving 36 and one more for
           // the terminating zero. For i = 7 the last group is 000000000007.
           char id[37];
           std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", i);
           rules.push_back(active_rule(id));
         }
         p["items"][0]["association_rules"] = rules;
       },
       false},
      {"one rule id twice", [](Json& p) { p["items"][0]["association_rules"].push_back(active_rule()); }, false},
      {"one rule id in two accounts",
       [](Json& p) { p["items"].push_back(account("granola", std::string(32, 'b'))); }, true},
      {"withdrawn rule", [](Json& p) { p["items"][0]["association_rules"] = Json::array({withdrawn_rule()}); }, true},
      {"withdrawn rule keeping its predicate",
       [](Json& p) {
         // Starts from a record that is accepted as it stands, so the restored predicate is the
         // only thing that can cause the refusal.
         auto r = withdrawn_rule();
         r["predicate"] = predicate();
         p["items"][0]["association_rules"] = Json::array({r});
       },
       false},
      {"rule without the client key",
       [](Json& p) { p["items"][0]["association_rules"][0].erase("client"); }, false},
      {"rule with an unknown key", [](Json& p) { p["items"][0]["association_rules"][0]["note"] = 1; }, false},
      {"active rule without a client",
       [](Json& p) { p["items"][0]["association_rules"][0]["client"] = nullptr; }, false},
      {"rule revision 0", [](Json& p) { p["items"][0]["association_rules"][0]["rule_revision"] = 0; }, false},
      {"upper-case predicate hash",
       [](Json& p) { p["items"][0]["association_rules"][0]["predicate_hash"] = std::string(64, 'E'); }, false},
      {"unknown keys on the page and account", [](Json& p) { p["x"] = 1; p["items"][0]["y"] = 2; }, true},
  };
  for (const auto& c : cases) {
    // A fresh page for each row, because the changes erase keys and append items that would
    // otherwise carry over into the next row.
    Json p = page();
    c.change(p);
    const auto read = checked(p.dump());
    // Not an ASSERT, so one wrong row is reported by its description and the remaining rows still
    // run.
    EXPECT_EQ(read.has_value(), c.accepted) << c.what;
    if (read) {
      EXPECT_EQ(read->client_history_consent.has_value(), c.offer_kept) << c.what;
    }
  }
  // The search text is 26 characters long: 22 for the name, two quotes, the colon and the brace.
  // Doubling the brace makes the text invalid JSON. Leniency towards the offer covers wrong values
  // only, so broken syntax inside it still refuses the page.
  std::string broken = page().dump();
  broken.replace(broken.find("\"client_history_consent\":{"), 26, "\"client_history_consent\":{{");
  EXPECT_FALSE(checked(broken).has_value());
}

// The interface's generated client: the Spanish text and the history-only offer may be absent,
// the page's destination is always there and may be null.
TEST(OwnCallPage, ExportedSchemaMarksTheTwoLenientFieldsOptional) {
  // Describing the type enters it in the registry under its name, and the lookup below reads it
  // back from there.
  schema::TypeRegistry registry;
  (void)schema::SchemaType<commands::OwnCallConnections>::describe(registry);
  const auto* described = registry.find("OwnCallConnections");
  ASSERT_NE(described, nullptr);
  // Keyed by name so that the comparison doesn't depend on the order in which the fields are
  // described.
  std::map<std::string, std::pair<bool, schema::TypeDescription::Kind>> fields;
  for (const auto& f : described->inner.fields) fields[std::string(f.name)] = {f.optional, f.type.kind};
  using K = schema::TypeDescription::Kind;
  // Optional and nullable are separate marks. The destination is nullable yet required, while
  // disclosure_es and the history offer are both, which is how a client may find the key missing
  // or null.
  const std::pair<std::string, std::pair<bool, K>> expected[] = {
      {"revision", {false, K::Primitive}},         {"consent_version", {false, K::Primitive}},
      {"disclosure", {false, K::Primitive}},       {"disclosure_es", {true, K::Nullable}},
      {"destination_connection_id", {false, K::Nullable}}, {"client_history_consent", {true, K::Nullable}},
      {"items", {false, K::List}}};
  // Catches a field added to the type but not listed here; the loop after it only looks for the
  // listed names and would miss that.
  ASSERT_EQ(fields.size(), std::size(expected));
  for (const auto& [name, marks] : expected) {
    // Stops before the lookups below, as operator[] on a map inserts a default entry for a missing
    // name and would compare against that.
    ASSERT_TRUE(fields.contains(name)) << name;
    EXPECT_EQ(fields[name].first, marks.first) << name << " optional";
    EXPECT_EQ(fields[name].second, marks.second) << name << " type";
  }
  // Optional in the schema, yet every answer still writes both, as null when absent.
  commands::OwnCallConnections page;
  const Json written = write_json(page);
  EXPECT_TRUE(written.contains("disclosure_es") && written["disclosure_es"].is_null());
  EXPECT_TRUE(written.contains("client_history_consent") && written["client_history_consent"].is_null());
}

// The changes are made on the struct after reading, so valid_predicate itself has to refuse each
// value and can't lean on the JSON reader to have done so.
TEST(OwnCallPage, PredicateAndZoomLinkRules) {
  struct Case {
    std::string_view what;
    std::function<void(CallRulePredicate&)> change;
    bool valid;
  };
  const auto emails = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("p" + std::to_string(i) + "@example.com");
    return out;
  };
  // The address limit is counted in bytes: 300 + 1 + 19 = 320 passes and 321 doesn't. The no-break
  // space literal is split in two because the b that follows is a hex digit and would be read as
  // part of the escape. The 64 ones accepted as a start show that this check bounds the length of
  // the dates and doesn't parse them.
  const Case cases[] = {
      {"as given", [](CallRulePredicate&) {}, true},
      {"25 addresses", [&](CallRulePredicate& p) { p.emails = emails(25); }, true},
      {"26 addresses", [&](CallRulePredicate& p) { p.emails = emails(26); }, false},
      {"none", [](CallRulePredicate& p) { p.emails.clear(); }, false},
      {"320 bytes", [](CallRulePredicate& p) { p.emails = {std::string(300, 'a') + "@" + std::string(19, 'b')}; }, true},
      {"321 bytes", [](CallRulePredicate& p) { p.emails = {std::string(301, 'a') + "@" + std::string(19, 'b')}; }, false},
      {"no @", [](CallRulePredicate& p) { p.emails = {"nobody"}; }, false},
      {"no-break space", [](CallRulePredicate& p) { p.emails = {"a\xc2\xa0" "b@example.com"}; }, false},
      {"tab", [](CallRulePredicate& p) { p.emails = {"a\tb@example.com"}; }, false},
      {"case twins", [](CallRulePredicate& p) { p.emails = {"A@x.com", "a@X.COM"}; }, false},
      {"from of 64", [](CallRulePredicate& p) { p.occurred_from = std::string(64, '1'); }, true},
      {"from of 65", [](CallRulePredicate& p) { p.occurred_from = std::string(65, '1'); }, false},
      {"empty before", [](CallRulePredicate& p) { p.occurred_before = ""; }, false},
      {"kind in capitals", [](CallRulePredicate& p) { p.kind = "GRANOLA_REPORTED_ATTENDEES_EXACT_V1"; }, false},
  };
  for (const auto& c : cases) {
    // Read anew for each row, so that a change to one field never reaches the next row.
    auto p = read_json<CallRulePredicate>(predicate()).value();
    c.change(p);
    EXPECT_EQ(commands::valid_predicate(p), c.valid) << c.what;
  }
  // The host must be zoom.us itself or end in it after a dot, whatever its case. That is why
  // notzoom.us fails although it ends in the same letters, and zoom.us.evil.com fails although it
  // begins with them. Plain http, a user name in the address and an empty host are refused too.
  for (auto [url, ok] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"https://zoom.us/oauth/authorize?x=1", true},
           {"https://us02web.zoom.us/oauth", true},
           {"https://ZOOM.US/oauth", true},
           {"http://zoom.us/oauth", false},
           {"https://evil.com/zoom.us", false},
           {"https://notzoom.us/oauth", false},
           {"https://zoom.us.evil.com/", false},
           {"https://user:pw@zoom.us/", false},
           {"https://", false}})
    EXPECT_EQ(commands::zoom_link(url), ok) << url;
}

class OwnCallCommands : public testing::OwnCallWorld {
 protected:
  // Scripts one reply for a method and path. Tests that change the reply of a route call
  // clear_scripts first, so that the earlier reply is no longer there to be used.
  void serve(std::string method, std::string path, int status, std::string body) {
    standin_->script({.method = std::move(method), .path = std::move(path), .status = status, .body = std::move(body)});
  }
};

// An error code from the runtime reaches the caller only if it is a known one. Any other failure,
// be it an unknown code, a body that isn't JSON or a redirect, is answered with one general code,
// so the runtime's own text never shows.
TEST_F(OwnCallCommands, ListPassesRuntimeCodesAndRefusesTheRest) {
  serve("GET", "/calls/connections", 200, page().dump());
  EXPECT_EQ(ok("connector_own_calls_list", Json{{"tenantId", kTenant}}.dump())["revision"], 4);
  // The known codes pass under 400 as well as 409, so the code decides and not the status.
  const std::pair<std::pair<int, std::string>, std::string> cases[] = {
      {{400, R"({"detail":{"error":"call_consent_changed"}})"}, "call_consent_changed"},
      {{409, R"({"detail":{"error":"key_rejected"}})"}, "key_rejected"},
      {{400, R"({"detail":{"error":"something_else"}})"}, "call_connections_unavailable"},
      {{400, "plain text"}, "call_connections_unavailable"},
      {{302, "{}"}, "call_connections_unavailable"},
  };
  for (const auto& [reply, code] : cases) {
    // The previous row's reply is dropped first, since all rows use the same route.
    standin_->clear_scripts();
    serve("GET", "/calls/connections", reply.first, reply.second);
    EXPECT_EQ(err("connector_own_calls_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: " + code)
        << reply.second;
  }
  standin_->clear_scripts();
  const std::string text = page().dump();
  // Trailing spaces leave the JSON valid, so the size of the body is all that changes. At 262144
  // bytes it is read; one more byte and the same page is refused.
  serve("GET", "/calls/connections", 200, text + std::string(262144 - text.size(), ' '));
  ok("connector_own_calls_list", Json{{"tenantId", kTenant}}.dump());
  standin_->clear_scripts();
  serve("GET", "/calls/connections", 200, text + std::string(262145 - text.size(), ' '));
  EXPECT_EQ(err("connector_own_calls_list", Json{{"tenantId", kTenant}}.dump()),
            "runtime error: call_connections_unavailable");
}

TEST_F(OwnCallCommands, ConsentArgumentsAreCheckedBeforeAnythingIsSent) {
  // Lays the change over a set of arguments that would be accepted, replacing keys of the same
  // name. Each row then fails for its own change alone.
  const auto args = [](Json change) {
    Json a{{"tenantId", kTenant},      {"source", "granola"},
           {"accountId", kAccount},    {"expectedRevision", 4},
           {"enabled", true},          {"consentVersion", "quorvel_clients_and_norv_events_v2"},
           {"destinationConnectionId", kDestination}};
    a.update(change);
    return a.dump();
  };
  // Consent versions are compared exactly, so a trailing space is enough to refuse. The last row
  // breaks both the source and the account id and gets the source's error, which fixes the order
  // of the two checks.
  const std::pair<Json, std::string> refused[] = {
      {{{"destinationConnectionId", nullptr}}, "runtime error: call_authority_unavailable"},
      {{{"destinationConnectionId", ""}}, "runtime error: call_authority_unavailable"},
      {{{"consentVersion", "quorvel_client_history_v1 "}}, "runtime error: call_authority_unavailable"},
      {{{"expectedRevision", -1}}, "runtime error: call_authority_unavailable"},
      {{{"accountId", std::string(32, 'A')}}, "tenant error: invalid connected account id"},
      {{{"source", "teams"}, {"accountId", "x"}}, "runtime error: call_authority_unavailable"},
  };
  for (const auto& [change, text] : refused) EXPECT_EQ(err("connector_own_calls_consent", args(change)), text) << change;
  // Runs after the refusals and before anything valid is sent, so an empty list shows that a
  // refused consent never reached the runtime.
  EXPECT_TRUE(standin_->requests_to("/calls/connections/granola/" + kAccount + "/consent").empty());

  const std::string path = "/calls/connections/granola/" + kAccount + "/consent";
  serve("PUT", path, 200, page().dump());
  // Turning consent off is allowed without a destination, though turning it on isn't. Revision 0
  // goes through as well, so the bound lies between -1 and 0.
  ok("connector_own_calls_consent", args({{"enabled", false}, {"destinationConnectionId", nullptr}, {"expectedRevision", 0}}));
  const auto sent = standin_->requests_to(path);
  ASSERT_EQ(sent.size(), 1u);
  // Source and account travel in the path and are absent from the body. The null destination is
  // written out as null and not omitted.
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"expected_revision", 0},
                                             {"enabled", false},
                                             {"consent_version", "quorvel_clients_and_norv_events_v2"},
                                             {"destination_connection_id", nullptr}}));
}

TEST_F(OwnCallCommands, GranolaKeysGoOutAsGivenAndNowhereElse) {
  serve("POST", "/calls/connections/granola", 200, page().dump());
  // Spaces count towards the limit: 2 + 4 + 504 + 2 = 512, the longest key accepted.
  const std::string key = "  grn_" + std::string(504, 'k') + "  ";
  ASSERT_EQ(key.size(), 512u);
  const auto reply = call("connector_own_calls_granola",
                          Json{{"tenantId", kTenant}, {"apiKey", key}, {"label", "  Work  "}}.dump());
  ASSERT_TRUE(reply.ok) << reply.json;
  // The reply is searched for the key's prefix, so even a shortened copy of the key would be
  // noticed.
  EXPECT_EQ(reply.json.find("grn_"), std::string::npos);
  const auto sent = standin_->requests_to("/calls/connections/granola");
  ASSERT_EQ(sent.size(), 1u);
  // The key keeps its outer spaces while the label loses them. Trimming the key would alter a
  // secret that the user gave as it is.
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"api_key", key}, {"label", "Work"}}));
  // One byte over the limit and the empty key get the same code, the one the runtime's own key
  // refusal also uses.
  for (const std::string& bad : {std::string(513, 'k'), std::string()})
    EXPECT_EQ(err("connector_own_calls_granola", Json{{"tenantId", kTenant}, {"apiKey", bad}, {"label", "Work"}}.dump()),
              "runtime error: key_rejected");
  // The label is judged after trimming, so three spaces count as no label. One that is too long
  // fails in a different check, with a tenant error.
  EXPECT_EQ(err("connector_own_calls_granola", Json{{"tenantId", kTenant}, {"apiKey", "k"}, {"label", "   "}}.dump()),
            "runtime error: call_connections_unavailable");
  EXPECT_EQ(err("connector_own_calls_granola",
                Json{{"tenantId", kTenant}, {"apiKey", "k"}, {"label", std::string(129, 'l')}}.dump()),
            "tenant error: invalid account label");
  // Still the one request from the accepted call, so none of the four refused calls was sent.
  EXPECT_EQ(standin_->requests_to("/calls/connections/granola").size(), 1u);
  // Nothing the back end wrote in its home (its log and audit rows among it) holds the key.
  telemetry::append_to_app_log("end of the Granola link checks");  // the log exists whatever was logged
  velmoria::testing::SecretScan scan;
  // Searched for without the outer spaces, so that a trimmed copy is found as well as an exact
  // one.
  scan.add("Granola key", "grn_" + std::string(504, 'k'));
  scan.scan_tree(home_.path(), [](const std::filesystem::path&) { return true; });
  // Shows that the log was really read. Without this, an empty list of findings could also come
  // from a scan that looked at nothing.
  EXPECT_TRUE(scan.looked_at("app.log")) << ::testing::PrintToString(scan.places());
  EXPECT_TRUE(scan.findings().empty()) << ::testing::PrintToString(scan.findings());
}

TEST_F(OwnCallCommands, ZoomLinksAreCheckedAndTheirStateDropped) {
  const std::string path = "/admin/adapters/" + kTenant + "/zoom/oauth/authorize";
  // A reply that is accepted as it stands; each row overrides one or two of its keys.
  const auto record = [](Json change) {
    Json r{{"configured", true}, {"source", "zoom"}, {"provider", "zoom"},
           {"authorize_url", "https://zoom.us/oauth/authorize?client_id=1"},
           {"state", "s3cr3t"}, {"redirect_uri", "https://runtime.example/return"}, {"reason", nullptr}};
    r.update(change);
    return r.dump();
  };
  serve("GET", path, 200, record(Json::object()));
  const Json answered = ok("connector_own_calls_zoom", Json{{"tenantId", kTenant}, {"label", " Zoom "}}.dump());
  // The runtime sent a state, and the answer must have it as null, while the redirect address
  // beside it is passed on unchanged.
  EXPECT_TRUE(answered["state"].is_null());
  EXPECT_EQ(answered["redirect_uri"], "https://runtime.example/return");
  // The label is trimmed before it goes into the query: \" Zoom \" arrives as Zoom.
  EXPECT_EQ(standin_->requests_to(path).back().target,
            path + "?purpose=own_calls&new_account=true&account_label=Zoom");
  // A link is required only when the record says it is configured; the last row has neither and is
  // accepted. The provider name has to match exactly.
  const std::pair<Json, bool> cases[] = {
      {{{"authorize_url", "http://zoom.us/oauth"}}, false},
      {{{"authorize_url", "https://zoom.us.evil.example/"}}, false},
      {{{"provider", "zoom2"}}, false},
      {{{"configured", false}, {"authorize_url", nullptr}}, true},
  };
  for (const auto& [change, accepted] : cases) {
    standin_->clear_scripts();
    serve("GET", path, 200, record(change));
    auto reply = call("connector_own_calls_zoom", Json{{"tenantId", kTenant}, {"label", "Zoom"}}.dump());
    EXPECT_EQ(reply.ok, accepted) << change << reply.json;
  }
}

TEST_F(OwnCallCommands, DisconnectAndRulesSendTheirRevisions) {
  const std::string account_path = "/calls/connections/granola/" + kAccount;
  serve("DELETE", account_path, 200, page().dump());
  ok("connector_own_calls_disconnect",
     Json{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", kAccount}, {"expectedRevision", 7}}.dump());
  EXPECT_EQ(standin_->requests_to(account_path).back().target, account_path + "?expected_revision=7");

  // The rule commands take an upper-case account id and put it into the path unchanged, whereas
  // the consent command refuses the same id. Lowering it here would send the request to another
  // path.
  const std::string upper(32, 'A');
  const std::string rule_path = "/calls/connections/granola/" + upper + "/association-rules/" + kRule;
  serve("PUT", rule_path, 200, page().dump());
  serve("DELETE", rule_path, 200, page().dump());
  // Leaves event_ref out on purpose; the body that is sent must have it as null.
  const Json write{{"expected_consent_revision", 0},
                   {"client", {{"kind", "contact"}, {"id", "c.1"}}},
                   {"predicate", predicate()}};
  ok("call_association_rule_put", Json{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", upper},
                                       {"ruleId", kRule}, {"body", write}}.dump());
  // Both methods share this path, so the last request has to be read before the delete below adds
  // its own.
  auto sent_body = Json::parse(standin_->requests_to(rule_path).back().body);
  EXPECT_TRUE(sent_body["event_ref"].is_null());
  EXPECT_EQ(sent_body["predicate"]["emails"], predicate()["emails"]);
  ok("call_association_rule_delete", Json{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", upper},
                                          {"ruleId", kRule}, {"expectedConsentRevision", 7}}.dump());
  EXPECT_EQ(standin_->requests_to(rule_path).back().target, rule_path + "?expected_consent_revision=7");
  // A delete carries its revision in the query alone.
  EXPECT_TRUE(standin_->requests_to(rule_path).back().body.empty());

  // Counts requests to all paths, not just this one, because the refused calls name other sources,
  // accounts and rules.
  const auto requests_before = standin_->requests().size();
  Json too_many = write;
  too_many["predicate"]["emails"] = Json::array();
  for (int i = 0; i < 26; ++i) too_many["predicate"]["emails"].push_back("p" + std::to_string(i) + "@x.com");
  // Source names are compared with their case, and only granola has rules. The account id may be
  // in upper case here, but the rule id may not.
  const std::pair<Json, std::string> refused[] = {
      {{{"source", "zoom"}}, "association_unavailable"},
      {{{"source", "Granola"}}, "association_unavailable"},
      {{{"accountId", std::string(31, 'a')}}, "association_unavailable"},
      {{{"ruleId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}, "association_unavailable"},
      {{{"body", too_many}}, "association_unavailable"},
  };
  for (const auto& [change, code] : refused) {
    Json args{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", upper}, {"ruleId", kRule}, {"body", write}};
    args.update(change);
    EXPECT_EQ(err("call_association_rule_put", args.dump()), "runtime error: " + code) << change;
  }
  EXPECT_EQ(err("call_association_rule_delete", Json{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", upper},
                                                     {"ruleId", kRule}, {"expectedConsentRevision", -1}}.dump()),
            "runtime error: association_unavailable");
  // An unknown key in the body fails while the arguments are being read, before the command's own
  // checks. Hence the different error, of which only the beginning is compared.
  Json extra = write;
  extra["note"] = 1;
  EXPECT_TRUE(err("call_association_rule_put", Json{{"tenantId", kTenant}, {"source", "granola"}, {"accountId", upper},
                                                    {"ruleId", kRule}, {"body", extra}}.dump())
                  .starts_with("invalid args"));
  // Covers the refused table, the negative revision and the extra key together: nothing was sent
  // for any of them.
  EXPECT_EQ(standin_->requests().size(), requests_before);
}

}  // namespace
}  // namespace velmoria::calls
