// The router_invoke command on the member's own subscriptions, as the interface reaches it: JSON
// lines through the headless driver into the whole back end, a member signed in on this computer,
// and the stand-in `claude`, `codex` and `gemini` programs. Each pinned provider answers with what
// its program printed, its audit row names it, and nothing runs once nobody is signed in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audit/audit_store.h"
#include "auth/boot_restore.h"
#include "auth/scope_bridge.h"
#include "core/atomic_file.h"
#include "headless_driver.h"
#include "router_invoke/sentences.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/machine_sign_in.h"
#include "support/model_world.h"
#include "support/audit_log.h"

namespace velmoria::router_invoke {
namespace {

const std::string kTenant = "velmoria-dev";  // the runtime stand-in's seed workspace
const std::string kMember = "user_01SUBSCRIBER";

struct IdpFirst {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
};

class RouterInvokeSubscriptions : protected IdpFirst, protected testing::ModelStandins, public testing::BackendWorld {
 protected:
  RouterInvokeSubscriptions()
      : BackendWorld([this](const std::filesystem::path& home, MapEnvironment& env) {
          for (auto& [name, value] : settings(home)) env.set(name, value);
          env.set("VELMORIA_IDP_URL", idp->base_url());
          env.set("WORKOS_CLIENT_ID", idp->client_id());
        }) {
    if (auto* restore = backend_->app().state<auth::BootSessionRestore>()) restore->wait();
  }

  Json invoke(const Json& req) {
    std::ostringstream out;
    HeadlessDriver driver(*backend_, std::make_shared<LineWriter>(out));
    std::istringstream in(Json{{"id", 1}, {"cmd", "router_invoke"}, {"args", {{"req", req}}}}.dump() + "\n");
    EXPECT_TRUE(driver.run(in, std::chrono::seconds(120)));
    std::istringstream lines(out.str());
    Json reply;
    for (std::string text; std::getline(lines, text);) {
      auto parsed = Json::parse(text, nullptr, false);
      if (parsed.is_object() && parsed.contains("id")) reply = parsed;
    }
    return reply;
  }

  // (provider, outcome) of each router audit row, in order.
  std::vector<std::pair<std::string, std::string>> audit_rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type != "router_invoke") return true;
      auto payload = Json::parse(row.payload_text);
      out.emplace_back(payload.value("provider", ""), payload.value("outcome", ""));
      return true;
    }));
    return out;
  }

  // Runs of a program other than the version probe, by their first argument.
  std::vector<std::string> runs_of(std::string_view program) const {
    std::vector<std::string> out;
    for (const auto& run : clis->invocations())
      if (run.program == program && run.args() != std::vector<std::string>{"--version"})
        out.push_back(run.args().empty() ? "" : run.args().front());
    return out;
  }

  void sign_in() {
    standin::add_membership(standin_->store(), {.user_id = kMember, .tenant_id = kTenant, .org_id = "org_01VELMORIADEV"});
    testing::sign_in_team(backend_->app(), kTenant, kMember, static_cast<std::int64_t>(*auth::unix_seconds(context_)));
  }

  // The member's own ChatGPT login of the codex program.
  void codex_signed_in() {
    const std::string id_token =
        text::base64url_encode(R"({"alg":"none"})", text::Base64Padding::without) + "." +
        text::base64url_encode(Json{{"email", "member@velmoria.test"}}.dump(), text::Base64Padding::without) + ".";
    std::filesystem::create_directories(home_.path() / ".codex");
    ASSERT_TRUE(write_file_atomic(home_.path() / ".codex" / "auth.json",
                                  Json{{"tokens", {{"id_token", id_token}, {"account_id", "acct-own"}}}}.dump())
                    .has_value());
  }
};

Json pinned(std::string_view provider) {
  return Json{{"tenant_id", kTenant}, {"category", "judgment"}, {"system", "Be brief."}, {"user", "hello"},
              {"provider_override", provider}};
}

TEST_F(RouterInvokeSubscriptions, EachOwnSubscriptionAnswersThroughItsProgram) {
  sign_in();
  codex_signed_in();
  ASSERT_TRUE(clis->scenario({{"programs",
                               {{"claude", {{"answer", "claude says hi"}}},
                                {"codex", {{"answer", "codex says hi"}}},
                                {"gemini", {{"answer", "gemini says hi"}}}}}}));
  struct Case {
    std::string provider;
    std::string program;
    std::string answer;
  };
  const std::vector<Case> cases{{"claude-max", "claude", "claude says hi"},
                                {"openai-codex", "codex", "codex says hi"},
                                {"google-gemini-cli", "gemini", "gemini says hi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    clis->clear_invocations();
    Json reply = invoke(pinned(c.provider));
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["text"], c.answer);
    EXPECT_EQ(reply["ok"]["provider"], c.provider);
    EXPECT_EQ(reply["ok"]["used_fallback"], false);
    EXPECT_FALSE(runs_of(c.program).empty());
  }
  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i].first, cases[i].provider);
    EXPECT_TRUE(rows[i].second.starts_with("ok:")) << rows[i].second;
  }
}

TEST_F(RouterInvokeSubscriptions, NobodySignedInRunsNoProgram) {
  codex_signed_in();
  // The refusal names each program's provider as the member knows it.
  const std::vector<std::pair<std::string, std::string>> providers{
      {"claude-max", "Claude"}, {"openai-codex", "Codex"}, {"google-gemini-cli", "Gemini"}};
  for (const auto& [provider, named] : providers) {
    SCOPED_TRACE(provider);
    clis->clear_invocations();
    Json reply = invoke(pinned(provider));
    EXPECT_EQ(reply.value("err", reply.dump()),
              "shell error: this run was pinned to " + named +
                  ", so it did not fall back to another provider. " + std::string(kSignInDenial));
    for (std::string program : {"claude", "codex", "gemini"}) {
      auto runs = runs_of(program);
      // Only a version or sign-in-state look may happen before the gate; nothing is sent.
      for (const auto& first : runs) EXPECT_NE(first, "exec") << program;
      for (const auto& first : runs) EXPECT_NE(first, "-p") << program;
    }
  }
}

}  // namespace
}  // namespace velmoria::router_invoke
