// Secrets the member enters in the connector commands (webhook and client secrets, HubSpot and
// GitHub tokens) reach the runtime once, in one request body, and nowhere else: not in an answer,
// an error, the application log or the audit log, whether the command succeeds, is refused before
// sending, or is refused by the runtime.
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/backend_world.h"
#include "support/secret_scan.h"

namespace velmoria {
namespace {

class ConnectorSecrets : public testing::BackendWorld {
 protected:
  void answer(std::string method, std::string path, int status, std::string body) {
    standin::ScriptRule rule;
    rule.method = std::move(method);
    rule.path = std::move(path);
    rule.status = status;
    rule.body = std::move(body);
    rule.times = 1;
    standin_->script(rule);
  }
  // Every reply's text goes to the scan.
  void call_and_scan(const std::string& name, const Json& args) {
    auto reply = call(name, args.dump());
    scan_.scan("reply of " + name, reply.json);
    replies_.push_back(reply.ok);
  }
  testing::SecretScan scan_;
  std::vector<bool> replies_;
};

TEST_F(ConnectorSecrets, EnteredSecretsOnlyTravelInTheRequestBody) {
  const std::string webhook = "whsec-entered-7f3a9c";
  const std::string client = "client-secret-entered-51bd";
  const std::string hubspot = "pat-na1-" + std::string(24, 'Q') + "hubspotSECRET";
  const std::string github = "github_pat_" + std::string(20, 'Z') + "githubSECRET";
  const std::string misshapen = "github_pat_has-a-hyphen-secret-0042";
  scan_.add("webhook secret", webhook);
  scan_.add("client secret", client);
  scan_.add("HubSpot token", hubspot);
  scan_.add("GitHub token", github);
  scan_.add("refused token", misshapen);
  // Something is in the application log for sure, so the scan below reads a real file.
  log_line("[connectors] secret scan starts");

  const std::string tenant = "velmoria-dev";
  const std::string adapters = "/admin/adapters/" + tenant;
  // Accepted.
  answer("PUT", "/admin/webhook-secrets/" + tenant + "/zoom", 204, "");
  call_and_scan("webhook_secret_set", Json{{"tenantId", tenant}, {"source", "zoom"}, {"secret", webhook}});
  answer("PUT", "/admin/connector-oauth-apps/" + tenant + "/notion", 204, "");
  call_and_scan("connector_oauth_app_set", Json{{"tenantId", tenant}, {"scope", tenant}, {"provider", "notion"},
                                                {"clientId", "id"}, {"clientSecret", client}});
  answer("PUT", adapters + "/hubspot/credential", 200, R"({"source":"hubspot","connected":true})");
  call_and_scan("hubspot_credential_set", Json{{"tenantId", tenant}, {"accessToken", hubspot}, {"newAccount", true}});
  answer("PUT", adapters + "/github/credential", 200, R"({"source":"github","connected":true})");
  call_and_scan("github_document_credential_set", Json{{"tenantId", tenant}, {"accessToken", github}, {"newAccount", false}});
  // Refused by the runtime, or with an answer that does not read.
  answer("PUT", "/admin/webhook-secrets/" + tenant + "/zoom", 422, R"({"detail":"secret rejected"})");
  call_and_scan("webhook_secret_set", Json{{"tenantId", tenant}, {"source", "zoom"}, {"secret", webhook}});
  answer("PUT", adapters + "/hubspot/credential", 200, R"({"source":"github","connected":true})");
  call_and_scan("hubspot_credential_set", Json{{"tenantId", tenant}, {"accessToken", hubspot}, {"newAccount", true}});
  answer("PUT", adapters + "/github/credential", 302, "");
  call_and_scan("github_document_credential_set", Json{{"tenantId", tenant}, {"accessToken", github}, {"newAccount", false}});
  // Refused before sending.
  call_and_scan("github_document_credential_set", Json{{"tenantId", tenant}, {"accessToken", misshapen}, {"newAccount", false}});
  call_and_scan("hubspot_credential_set", Json{{"tenantId", "bad.tenant"}, {"accessToken", hubspot}, {"newAccount", true}});
  call_and_scan("webhook_secret_set", Json{{"tenantId", tenant}, {"source", "a/b"}, {"secret", webhook}});

  EXPECT_EQ(replies_, (std::vector<bool>{true, true, true, true, false, false, false, false, false, false}));

  // The secrets did reach the runtime, each in a body: the scan below is not of an empty run.
  auto bodies = [&](std::string_view path) {
    std::string all;
    for (const auto& r : standin_->requests_to(path)) all += r.body + "\n" + r.target + "\n";
    return all;
  };
  EXPECT_NE(bodies("/admin/webhook-secrets/" + tenant + "/zoom").find(webhook), std::string::npos);
  EXPECT_NE(bodies("/admin/connector-oauth-apps/" + tenant + "/notion").find(client), std::string::npos);
  EXPECT_NE(bodies(adapters + "/hubspot/credential").find(hubspot), std::string::npos);
  EXPECT_NE(bodies(adapters + "/github/credential").find(github), std::string::npos);
  for (const auto& r : standin_->requests()) {
    for (const auto& [name, value] : r.headers) scan_.scan("request header " + name, value);
    scan_.scan("request target", r.target);
  }

  // Every file the back end wrote in its home: the application log and the audit log among them.
  backend_->shutdown();
  scan_.scan_tree(home_.path(), [](const std::filesystem::path&) { return true; });
  EXPECT_TRUE(scan_.looked_at("app.log")) << "no application log was written";
  EXPECT_TRUE(scan_.findings().empty()) << ::testing::PrintToString(scan_.findings());
}

}  // namespace
}  // namespace velmoria
