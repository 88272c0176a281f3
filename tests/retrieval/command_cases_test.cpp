// The brain's commands end to end: each row of command_cases.json sends one command through the
// dispatcher of a whole back end against the runtime stand-in (seeded, or scripted for the row),
// then checks the reply and what the stand-in received.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/services.h"
#include "auth/tenants_index.h"
#include "standins/runtime/routes_retrieval.h"
#include "standins/runtime/routes_tenants.h"
#include "support/backend_world.h"
#include "support/json_match.h"

namespace velmoria {
namespace {

// The function-local static parses the cases once, on first use, so gtest's registration, the case
// names and the tests share one table and no initialisation order between globals matters.
const Json& table() {
  static const Json cases = [] {
    std::ifstream in(VELMORIA_RETRIEVAL_CASES);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return cases;
}

using testing::expect_matches;

// Prefixes count only with their closing slash. Requests outside these three trees do not break a
// row that asks for `no_requests`.
bool brain_route(std::string_view path) {
  return path.starts_with("/retrieve/") || path.starts_with("/admin/") || path.starts_with("/writing/");
}

class RetrievalCommandCase : public testing::BackendWorld, public ::testing::WithParamInterface<std::size_t> {
 protected:
  const Json& row() const { return table()["cases"][GetParam()]; }
  const std::string tenant_ = "velmoria-dev";

  // An ASSERT in here returns from this helper alone and the test body would carry on, so the
  // caller has to check HasFatalFailure() right after.
  void prepare() {
    const Json& c = row();
    if (c.value("seed", false)) {
      // A copy, because the tenant id is written into it and the parsed table is shared by every
      // row.
      Json seed = table()["corpus"];
      seed["tenant_id"] = tenant_;
      ASSERT_FALSE(standin::seed_retrieval_corpus(standin_->store(), seed).has_value());
    }
    if (c.contains("personal")) {
      const Json& p = c["personal"];
      if (p.value("requires_credential", false)) {
        ASSERT_TRUE(auth::tenants_index()->update([&](auth::IndexFile& file) {
          for (auto& row : file.tenants)
            if (row.tenant_id == tenant_) row.requires_personal_credential = true;
          // The loop above changes nothing when the index has no row for the tenant, so one is
          // added with the flag already set.
          if (!file.find(tenant_)) {
            auth::TenantRow row;
            row.tenant_id = tenant_;
            row.label = tenant_;
            row.created_at = "2026-01-01T00:00:00Z";
            row.requires_personal_credential = true;
            file.tenants.push_back(std::move(row));
          }
          return true;
        }));
      }
      // Independent of `requires_credential`: a row may demand a credential and store none, or
      // store one that is not demanded.
      if (p.contains("credential")) {
        ASSERT_TRUE(auth::store_personal_credential(tenant_, p["credential"].get<std::string>()).has_value());
      }
    }
    if (c.contains("bearer_role")) {
      auto token = standin::mint_scope_bearer(standin_->store(), tenant_, standin_->seed().user_id,
                                              c["bearer_role"].get<std::string>(), 3600);
      ASSERT_TRUE(auth::keyring_token_store()->store(tenant_, token).has_value());
    }
    // Placed after the steps that store the credential and the bearer, so the refusal applies to a
    // secret store that is already filled.
    if (c.value("keychain_unreadable", false)) {
      // The Secret Service is gone: the workspace's bearer cannot be read at all.
      auto secrets = std::dynamic_pointer_cast<auth::MemorySecretStore>(auth::sign_in_services()->secrets);
      ASSERT_TRUE(secrets);
      secrets->refuse_reads(auth::tagged_service(auth::kBearerService), tenant_, auth::BackendCode::NoService);
    }
    for (const auto& s : c.value("scripts", Json::array())) {
      standin::ScriptRule rule;
      rule.path = s["path"].get<std::string>();
      rule.status = s.value("status", 200);
      // `raw_body` wins over `body`. A string body goes out as its bare text, so "busy" is sent
      // without quotes, while an object such as {"a":1} is sent as its JSON dump.
      rule.body = s.contains("raw_body") ? s["raw_body"].get<std::string>()
                                         : (s["body"].is_string() ? s["body"].get<std::string>() : s["body"].dump());
      rule.content_type = s.value("content_type", std::string("application/json"));
      if (s.value("action", std::string()) == "cut") rule.action = standin::ScriptRule::Action::Cut;
      standin_->script(std::move(rule));
    }
    // Pre-calls run last, so they meet the seeding, credentials and scripts above. The test does
    // not clear the request log after them, so a request they make can be the first one checked
    // below.
    for (const auto& pre : c.value("pre_calls", Json::array())) ok(pre[0].get<std::string>(), pre[1].dump());
  }
};

TEST_P(RetrievalCommandCase, AnswersAndSendsAsTheRowSays) {
  const Json& c = row();
  SCOPED_TRACE(c["name"].get<std::string>());
  prepare();
  if (HasFatalFailure()) return;
  // A row's `calls` must be at least 1, since back() and front() are taken from the replies
  // without a check for none.
  const int calls = c.value("calls", 1);
  std::vector<Reply> replies;
  for (int i = 0; i < calls; ++i) replies.push_back(call(c["command"].get<std::string>(), c["args"].dump()));
  const Json& expect = c["expect"];
  const auto& last = replies.back();
  const Json answer = Json::parse(last.json);
  if (expect.contains("ok")) {
    ASSERT_TRUE(last.ok) << last.json;
    expect_matches(expect["ok"], answer, "reply");
    // The full key list is compared in the order items() yields it, so an extra key in the reply
    // fails as surely as a missing one.
    if (expect.contains("keys")) {
      std::vector<std::string> keys;
      for (const auto& [key, value] : answer.items()) keys.push_back(key);
      EXPECT_EQ(expect["keys"].get<std::vector<std::string>>(), keys);
    }
    if (expect.contains("first")) expect_matches(expect["first"], Json::parse(replies.front().json), "first reply");
    // Compares the raw reply text, so a different key order or number format also counts as a
    // difference.
    if (expect.value("same_replies", false)) {
      for (const auto& r : replies) EXPECT_EQ(r.json, replies.front().json);
    }
  } else {
    ASSERT_FALSE(last.ok) << last.json;
    // A failed command replies with a JSON string, quotes included; the expected texts are
    // compared with the parsed string, not with the raw reply.
    ASSERT_TRUE(answer.is_string()) << last.json;
    if (expect.contains("err")) {
      EXPECT_EQ(expect["err"].get<std::string>(), answer.get<std::string>());
    }
    if (expect.contains("err_prefix")) {
      EXPECT_TRUE(answer.get<std::string>().starts_with(expect["err_prefix"].get<std::string>())) << answer;
    }
  }

  if (c.value("no_requests", false)) {
    for (const auto& r : standin_->requests()) EXPECT_FALSE(brain_route(r.path)) << "sent " << r.method << " " << r.target;
  }
  // Only the first request to each listed path is checked; later ones to the same path pass
  // unseen.
  for (const auto& want : c.value("requests", Json::array())) {
    auto got = standin_->requests_to(want["path"].get<std::string>());
    ASSERT_FALSE(got.empty()) << "nothing sent to " << want["path"];
    const auto& first = got.front();
    EXPECT_EQ(first.method, want.value("method", std::string("POST")));
    if (want.contains("target")) {
      EXPECT_EQ(want["target"].get<std::string>(), first.target);
    }
    if (want.contains("body")) {
      // `body` demands equality of the parsed JSON, so spacing is ignored but an added field
      // fails.
      EXPECT_EQ(want["body"], Json::parse(first.body)) << first.body;
    }
    if (want.contains("body_has")) expect_matches(want["body_has"], Json::parse(first.body), "request body");
    if (want.contains("header_absent")) {
      EXPECT_FALSE(first.header(want["header_absent"].get<std::string>()).has_value());
    }
    const Json headers = want.value("header", Json::object());
    for (const auto& [name, value] : headers.items())
      EXPECT_EQ(first.header(name), std::optional<std::string>(value.get<std::string>()));
    // rfind with position 0 tests for a prefix. A missing header becomes an empty string, gives
    // npos and fails, so every listed request must carry a bearer.
    EXPECT_EQ(first.header("Authorization").value_or("").rfind("Bearer ", 0), 0u);
  }
}

// gtest accepts only letters, digits and underscores here and needs unique names. Other characters
// are dropped and the next letter is raised: "no answer, twice" becomes "NoAnswerTwice". Row names
// that differ only in punctuation or spacing would collide.
std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name = table()["cases"][info.param]["name"].get<std::string>();
  std::string out;
  bool upper = true;
  for (char ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

// The row count is read from the table when gtest registers the tests, so a new row in the JSON
// becomes a test with no change here. The range's end is exclusive.
INSTANTIATE_TEST_SUITE_P(Table, RetrievalCommandCase, ::testing::Range<std::size_t>(0, table()["cases"].size()), case_name);

}  // namespace
}  // namespace velmoria
