// Client event references and event targets through the back end's dispatcher against the runtime
// stand-in.
#include <gtest/gtest.h>

#include <functional>

#include "calls/own_call_world.h"
#include "commands/calls/call_associations.h"
#include "standins/runtime/routes_sales.h"

namespace velmoria::calls {
namespace {

using commands::NorvEventRef;
using testing::kTenant;

// Lower case, with a 4 opening the third group, the UUID version digit. The list rule below
// refuses this id in capitals and with a 3 in that place.
const std::string kConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Sixty-four lower-case hex digits, the form of a record hash. The tests below refuse 63 digits in
// a request and capitals in a reply.
const std::string kHash(64, 'd');

// Gives a distinct, repeatable UUID per number by printing it as the last twelve hex digits:
// event_id(10) ends in 00000000000a, or 00000000000A with upper. The buffer holds 24 characters of
// prefix, 12 digits and the terminator. Both spellings name the same UUID, which the tests on case
// rely on.
std::string event_id(int i, bool upper = false) {
  char buffer[37];
  std::snprintf(buffer, sizeof buffer, upper ? "6BA7B810-9DAD-11D1-80B4-%012X" : "6ba7b810-9dad-11d1-80b4-%012x", i);
  return buffer;
}

TEST(EventRefs, ListRule) {
  std::vector<NorvEventRef> refs;
  // An empty list is valid, so a client may be left with no references.
  EXPECT_TRUE(commands::valid_refs(refs));
  for (int i = 0; i < 100; ++i) refs.push_back({kConnection, event_id(i)});
  EXPECT_TRUE(commands::valid_refs(refs));
  // The id is a new one, so the list fails on its length of 101 and not as a duplicate.
  refs.push_back({kConnection, event_id(100)});
  EXPECT_FALSE(commands::valid_refs(refs));

  // Connection ids must be lower case while event ids may be in either. Duplicates are found
  // regardless of case: event_id(1) in small letters and in capitals under one connection count as
  // the same reference twice.
  const std::pair<std::vector<NorvEventRef>, bool> cases[] = {
      {{{"0F8FAD5B-D9CB-469F-A165-70867728950E", event_id(1)}}, false},
      {{{"0f8fad5b-d9cb-369f-a165-70867728950e", event_id(1)}}, false},
      {{{kConnection, event_id(1, true)}}, true},
      {{{kConnection, event_id(1)}, {kConnection, event_id(1, true)}}, false},
      {{{kConnection, "not-a-uuid"}}, false},
  };
  for (const auto& [list, valid] : cases) EXPECT_EQ(commands::valid_refs(list), valid) << write_json(list).dump();
}

class AssociationsTest : public testing::OwnCallWorld {
 protected:
  // Builds the arguments as the interface sends them, in camel case. The defaults are valid, so a
  // test can spoil one value at a time and know which check refused it.
  Json put_args(std::string id, Json refs, std::string hash = kHash) {
    return Json{{"tenantId", kTenant}, {"kind", "account"}, {"id", std::move(id)}, {"expectedRecordHash", hash},
                {"refs", std::move(refs)}};
  }
};

TEST_F(AssociationsTest, ReferencesAreReplacedWholeAndTheAnswerMustEchoThem) {
  const std::string path = "/sales/clients/account/acct-1/event-refs";
  // One id in capitals and one in small letters, so the test sees whether case survives in both
  // directions.
  const Json refs = Json::array({{{"connection_id", kConnection}, {"client_event_id", event_id(7, true)}},
                                 {{"connection_id", kConnection}, {"client_event_id", event_id(8)}}});
  // The reply carries an unknown key at the top and, below, another inside a reference. Both are
  // dropped from the answer, whereas an unknown key in the arguments is refused further down.
  Json answer{{"record_hash", std::string(64, 'e')}, {"refs", refs}, {"extra", true}};
  answer["refs"][0]["note"] = "ignored";
  standin_->script({.method = "PUT", .path = path, .status = 200, .body = answer.dump()});
  EXPECT_EQ(ok("client_event_refs_put", put_args("acct-1", refs).dump()),
            (Json{{"record_hash", std::string(64, 'e')}, {"refs", refs}}));
  const auto sent = standin_->requests_to(path);
  ASSERT_EQ(sent.size(), 1u);
  // The comparison is exact: the body holds only the expected hash and the references, under
  // snake-case names. Kind and id travel in the path, and the tenant is not in the body at all.
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"expected_record_hash", kHash}, {"refs", refs}}));

  struct Case {
    std::string_view what;
    int status;
    std::function<Json()> body;
    std::string code;
  };
  // Only status 200 with a faithful echo succeeds. The first three rows are 200 replies with one
  // thing wrong, and the 201 row has a correct body but is still refused. Of the error statuses,
  // 403 and 409 have their own codes and 500 falls to association_unavailable.
  const Case refused[] = {
      {"reordered", 200, [&] { return Json{{"record_hash", kHash}, {"refs", Json::array({refs[1], refs[0]})}}; },
       "association_unavailable"},
      {"other case",
       200,
       [&] {
         // Event 7 was sent in capitals and comes back in small letters. It is the same UUID, but
         // the echo is compared as text, so the reply is refused.
         auto r = refs;
         r[0]["client_event_id"] = event_id(7);
         return Json{{"record_hash", kHash}, {"refs", r}};
       },
       "association_unavailable"},
      {"upper-case hash", 200, [&] { return Json{{"record_hash", std::string(64, 'E')}, {"refs", refs}}; },
       "association_unavailable"},
      {"status 201", 201, [&] { return Json{{"record_hash", kHash}, {"refs", refs}}; }, "association_unavailable"},
      {"403", 403, [] { return Json::object(); }, "association_denied"},
      {"409", 409, [] { return Json::object(); }, "association_changed"},
      {"500", 500, [] { return Json::object(); }, "association_unavailable"},
  };
  for (const auto& c : refused) {
    standin_->clear_scripts();
    standin_->script({.method = "PUT", .path = path, .status = c.status, .body = c.body().dump()});
    EXPECT_EQ(err("client_event_refs_put", put_args("acct-1", refs).dump()), "runtime error: " + c.code) << c.what;
  }

  // Refused before anything is sent.
  standin_->clear_requests();
  // The 101 references are all distinct, so the list breaks only the limit of 100.
  Json many = Json::array();
  for (int i = 0; i < 101; ++i) many.push_back({{"connection_id", kConnection}, {"client_event_id", event_id(i)}});
  EXPECT_EQ(err("client_event_refs_put", put_args("acct-1", many).dump()), "runtime error: association_unavailable");
  EXPECT_EQ(err("client_event_refs_put", put_args("acct-1", refs, std::string(63, 'd')).dump()),
            "runtime error: association_unavailable");
  // An id of 201 characters gets past the check that answers "invalid client" and is stopped by a
  // tighter one with a different code. The 257 characters below are reported by the looser check,
  // so that one speaks first.
  EXPECT_EQ(err("client_event_refs_put", put_args(std::string(201, 'i'), refs).dump()),
            "runtime error: association_unavailable");
  // The id becomes a segment of the request path, where a slash would add a segment and ".." could
  // climb out of the clients address.
  for (const std::string& bad : std::vector<std::string>{"a/b", "a b", "..", std::string(257, 'i')})
    EXPECT_EQ(err("client_event_refs_put", put_args(bad, refs).dump()), "runtime error: invalid client") << bad;
  // Only PUT is ruled out, so reads made along the way do not fail the test.
  for (const auto& r : standin_->requests()) EXPECT_NE(r.method, "PUT") << r.target;
  // A third key in a reference, or a capitalised kind, is refused by the argument reader.
  auto loose = refs;
  loose[0]["x"] = 1;
  EXPECT_TRUE(err("client_event_refs_put", put_args("acct-1", loose).dump()).starts_with("invalid args"));
  auto capital = put_args("acct-1", refs);
  capital["kind"] = "Account";
  EXPECT_TRUE(err("client_event_refs_put", capital.dump()).starts_with("invalid args"));
}

// Builds a valid page of n targets, each with a path that ends in its own event id; the cases
// below break that rule and others one at a time. The null next_cursor is written out because a
// page without the key is refused.
Json targets_page(int n) {
  Json items = Json::array();
  for (int i = 0; i < n; ++i)
    items.push_back({{"event_id", event_id(i)},
                     {"event_name", "Offsite " + std::to_string(i)},
                     {"client_label", "Client"},
                     {"path", "/equipo/eventos/" + event_id(i)}});
  return Json{{"connection_id", kConnection}, {"items", items}, {"next_cursor", nullptr},
              {"catalog_revision", std::string(64, 'f')}};
}

// A single bad item refuses the page as a whole: the caller gets an error, never the remaining
// items.
TEST_F(AssociationsTest, EventTargetPagesAreCheckedWhole) {
  // Each step adds one character that takes two bytes in UTF-8, giving 300 characters in 600
  // bytes. This length is accepted and one more letter is refused, so the name limit counts
  // characters, not bytes.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
  struct Case {
    std::string_view what;
    std::function<Json()> page;
    bool accepted;
  };
  // Fifty is also the limit the request asks for, so a fifty-first item is more than was wanted.
  // An empty page may still carry a cursor, so emptiness alone does not mean the end.
  const Case cases[] = {
      {"fifty", [] { return targets_page(50); }, true},
      {"fifty-one", [] { return targets_page(51); }, false},
      {"no next_cursor key", [] { auto p = targets_page(1); p.erase("next_cursor"); return p; }, false},
      {"empty with a cursor", [] { auto p = targets_page(0); p["next_cursor"] = "c2"; return p; }, true},
      {"ids differing in case",
       [] {
         // Item 1 is given the id of item 0 in capitals, and its path is changed to match. Without
         // the path change the page would be refused for the path, and the duplicate check would
         // go untested.
         auto p = targets_page(2);
         p["items"][1]["event_id"] = event_id(0, true);
         p["items"][1]["path"] = "/equipo/eventos/" + event_id(0, true);
         return p;
       },
       false},
      {"path in capitals", [] { auto p = targets_page(1); p["items"][0]["path"] = "/EQUIPO/EVENTOS/" + event_id(0, true); return p; }, true},
      {"path of another event", [] { auto p = targets_page(2); p["items"][0]["path"] = "/equipo/eventos/" + event_id(1); return p; }, false},
      {"path without the id", [] { auto p = targets_page(1); p["items"][0]["path"] = "/equipo/eventos/"; return p; }, false},
      {"name of 300 wide characters", [&] { auto p = targets_page(1); p["items"][0]["event_name"] = wide; return p; }, true},
      {"name of 301", [&] { auto p = targets_page(1); p["items"][0]["event_name"] = wide + "x"; return p; }, false},
      {"upper-case connection", [] { auto p = targets_page(1); p["connection_id"] = "0F8FAD5B-D9CB-469F-A165-70867728950E"; return p; }, false},
      {"upper-case revision", [] { auto p = targets_page(1); p["catalog_revision"] = std::string(64, 'F'); return p; }, false},
      {"extra keys", [] { auto p = targets_page(1); p["x"] = 1; p["items"][0]["y"] = 2; return p; }, true},
  };
  for (const auto& c : cases) {
    standin_->clear_scripts();
    standin_->script({.method = "GET", .path = "/calls/event-targets", .status = 200, .body = c.page().dump()});
    auto reply = call("call_event_targets", Json{{"tenantId", kTenant}}.dump());
    EXPECT_EQ(reply.ok, c.accepted) << c.what << ": " << reply.json;
    if (!c.accepted) {
      // A refusal arrives as a JSON string, so it is parsed before being compared with plain text.
      EXPECT_EQ(Json::parse(reply.json), "runtime error: association_unavailable") << c.what;
    }
  }
  // Clears the request log but not the scripts: the page from the last row is still in place to
  // answer the long cursor.
  standin_->clear_requests();
  ok("call_event_targets", Json{{"tenantId", kTenant}, {"cursor", std::string(4096, 'c')}}.dump());
  EXPECT_EQ(err("call_event_targets", Json{{"tenantId", kTenant}, {"cursor", std::string(4097, 'c')}}.dump()),
            "runtime error: association_unavailable");
  // An empty cursor is refused and not read as a request for the first page; leaving the key out
  // does that.
  EXPECT_EQ(err("call_event_targets", Json{{"tenantId", kTenant}, {"cursor", ""}}.dump()),
            "runtime error: association_unavailable");
  const auto sent = standin_->requests_to("/calls/event-targets");
  // Three calls and one request: the cursor of 4097 characters and the empty one were both refused
  // before sending.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/calls/event-targets?limit=50&cursor=" + std::string(4096, 'c'));
}

TEST_F(AssociationsTest, ClientsAreTheSalesSnapshotsAccountsAndContacts) {
  const Json refs = Json::array({{{"connection_id", kConnection}, {"client_event_id", event_id(3, true)}}});
  // The helper returns the hash of the record it stored, which the snapshot must repeat as
  // recordHash.
  const std::string acme = standin::put_sales_client(standin_->store(), "account", "acme", "Acme S.L.", refs);
  const std::string ana = standin::put_sales_client(standin_->store(), "contact", "ana", "Ana Ruiz", Json::array());
  const Json args{{"tenantId", kTenant}};
  const Json clients = ok("call_association_clients", args.dump());
  ASSERT_EQ(clients["accounts"].size(), 1u);
  ASSERT_EQ(clients["contacts"].size(), 1u);
  EXPECT_EQ(clients["accounts"][0]["norvEventRefs"], refs);
  EXPECT_EQ(clients["accounts"][0]["recordHash"], acme);
  EXPECT_EQ(clients["accounts"][0]["slug"], "acme");
  EXPECT_EQ(clients["accounts"][0]["name"], "Acme S.L.");
  // A client with nothing linked answers an empty list; null is kept for a record that came
  // without the field, as a later case shows.
  EXPECT_EQ(clients["contacts"][0]["norvEventRefs"], Json::array());
  EXPECT_EQ(clients["contacts"][0]["recordHash"], ana);
  EXPECT_EQ(clients["contacts"][0]["slug"], "ana");
  EXPECT_EQ(clients["contacts"][0]["account"], nullptr);
  const auto sent = standin_->requests_to("/sales/snapshot");
  // Accounts and contacts come out of one snapshot read, not one read for each kind.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("X-Velmoria-Sales-Contract"), std::optional<std::string>("2"));
  EXPECT_TRUE(sent[0].header("Authorization").value_or("").starts_with("Bearer "));

  // The references saved against the hash just read; the old hash is stale afterwards.
  const Json put{{"tenantId", kTenant}, {"kind", "contact"}, {"id", "ana"}, {"expectedRecordHash", ana}, {"refs", refs}};
  const Json saved = ok("client_event_refs_put", put.dump());
  EXPECT_EQ(saved["refs"], refs);
  EXPECT_NE(saved["record_hash"], ana);
  // The arguments are the same as in the save that just worked; only the stored hash has moved on.
  // A caller that saves twice must pass the record_hash returned by the first save.
  EXPECT_EQ(err("client_event_refs_put", put.dump()), "runtime error: association_changed");

  // Each switch is put back before the next is thrown, so each refusal has a single cause.
  standin::set_sales_pack_active(standin_->store(), false);
  EXPECT_EQ(err("call_association_clients", args.dump()), "runtime error: sales_not_active");
  standin::set_sales_pack_active(standin_->store(), true);
  standin::set_sales_contract_current(standin_->store(), false);
  EXPECT_EQ(err("call_association_clients", args.dump()), "runtime error: sales_contract_update_required");
  standin::set_sales_contract_current(standin_->store(), true);

  // Holds no optional keys. The expected form below shows nine of them, from parentAccount to
  // nextActionBy, being filled in as null.
  const Json account{{"norvEventRefs", refs}, {"recordHash", kHash}, {"slug", "a"}, {"name", "A"}, {"industry", ""},
                     {"size", "smb"}, {"geo", ""}, {"preferredLanguage", "en"}, {"created", "c"}, {"body", ""}};
  // The account as the snapshot writes it: every always-present key, in order.
  const Json written{{"norvEventRefs", refs}, {"recordHash", kHash}, {"slug", "a"}, {"name", "A"}, {"industry", ""},
                     {"size", "smb"}, {"geo", ""}, {"parentAccount", nullptr}, {"website", nullptr}, {"hq", nullptr},
                     {"employees", nullptr}, {"status", nullptr}, {"icpFit", nullptr}, {"preferredLanguage", "en"},
                     {"created", "c"}, {"lastTouched", nullptr}, {"nextAction", nullptr}, {"nextActionBy", nullptr},
                     {"body", ""}};
  // Contacts are left out on purpose: the first case expects the missing list to be answered as
  // null, not as an empty list.
  auto snapshot = [&](Json accounts, Json deals = Json::array()) {
    return Json{{"accounts", std::move(accounts)}, {"deals", std::move(deals)}, {"fetchedAt", "now"}}.dump();
  };
  struct Case {
    std::string_view what;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Read in three ways by the loop: empty means accepted with null references, a leading brace
    // means the whole JSON expected, and other text is the error code.
    std::string answer;  // a code, or the JSON answered
  };
  // This helper and the next change a copy, so the shared account stays valid for the rows that
  // follow.
  auto without = [&](std::string key) { auto a = account; a.erase(key); return a; };
  auto with = [&](std::string key, Json value) { auto a = account; a[key] = std::move(value); return a; };
  auto loose_ref = refs;
  loose_ref[0]["x"] = 1;
  // References and hash go together: both may be missing, but one without the other makes the
  // snapshot invalid. A repeated key is refused even though its two values are equal. An error
  // status without a mark is reported by number, as in snapshot_http_426; a mark, in the body or
  // in a header, turns it into a named code.
  const Case cases[] = {
      {"no contacts", 200, snapshot(Json::array({account})), {},
       Json{{"accounts", Json::array({written})}, {"contacts", nullptr}, {"deals", Json::array()}, {"fetchedAt", "now"}}.dump()},
      {"neither refs nor hash", 200, snapshot(Json::array({[&] { auto a = without("norvEventRefs"); a.erase("recordHash"); return a; }()})), {}, ""},
      {"refs without hash", 200, snapshot(Json::array({without("recordHash")})), {}, "snapshot_invalid"},
      {"hash without refs", 200, snapshot(Json::array({without("norvEventRefs")})), {}, "snapshot_invalid"},
      {"upper-case hash", 200, snapshot(Json::array({with("recordHash", std::string(64, 'D'))})), {}, "snapshot_invalid"},
      {"a reference with a third key", 200, snapshot(Json::array({with("norvEventRefs", loose_ref)})), {}, "snapshot_invalid"},
      {"duplicate references", 200, snapshot(Json::array({with("norvEventRefs", Json::array({refs[0], refs[0]}))})), {},
       "snapshot_invalid"},
      {"a deal's bad hash", 200, snapshot(Json::array(), Json::array({{{"recordHash", "x"}}})), {}, "snapshot_invalid"},
      {"no name", 200, snapshot(Json::array({without("name")})), {}, "snapshot_invalid"},
      {"repeated accounts", 200, R"({"accounts":[],"accounts":[],"deals":[]})", {}, "snapshot_invalid"},
      {"not JSON", 200, "{", {}, "snapshot_invalid"},
      // Bytes that are not UTF-8 are replaced, so this body is no JSON at all.
      {"not UTF-8", 200, "\xff\xfe", {}, "snapshot_invalid"},
      {"426 without the mark", 426, "{}", {}, "snapshot_http_426"},
      {"426 marked in the body", 426, R"({"detail":{"code":"sales_contract_update_required"}})", {},
       "sales_contract_update_required"},
      {"403 without the mark", 403, "{}", {}, "snapshot_http_403"},
      {"403 marked", 403, "{}", {{"x-velmoria-refusal", "pack_not_active"}}, "sales_not_active"},
      {"500", 500, "{}", {}, "snapshot_http_500"},
  };
  for (const auto& c : cases) {
    standin_->clear_scripts();
    standin_->script({.method = "GET", .path = "/sales/snapshot", .status = c.status, .body = c.body, .headers = c.headers});
    auto reply = call("call_association_clients", args.dump());
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << c.what << ": " << reply.json;
      // A record with neither field is still accepted, and the key is written as null so the
      // interface finds it in each case.
      EXPECT_EQ(Json::parse(reply.json)["accounts"][0]["norvEventRefs"], nullptr) << c.what;
    } else if (c.answer.starts_with("{")) {
      EXPECT_EQ(Json::parse(reply.json), Json::parse(c.answer)) << c.what;
    } else {
      EXPECT_EQ(Json::parse(reply.json), "runtime error: " + c.answer) << c.what;
    }
  }
}

}  // namespace
}  // namespace velmoria::calls
