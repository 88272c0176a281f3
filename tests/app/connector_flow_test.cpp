// The connector commands against the runtime stand-in's own routes (no scripts): a Google connect
// from the OAuth link through the browser's return to the hand-back link and the account list,
// and the admin set-up round trips that the connect screen makes.
#include <gtest/gtest.h>

#include "app/connector_handbacks.h"
#include "auth/keyring_token_store.h"
#include "runtime/http.h"
#include "standins/runtime/routes_connectors.h"
#include "standins/runtime/routes_tenants.h"
#include "support/backend_world.h"
#include "support/machine_sign_in.h"

namespace velmoria {
namespace {

class ConnectorFlow : public testing::BackendWorld {
 protected:
  void SetUp() override {
    const auto& seed = standin_->seed();
    bearer_ = standin::mint_scope_bearer(standin_->store(), seed.tenant_id, seed.user_id, "admin", 3600);
    ASSERT_TRUE(auth::keyring_token_store()->store(seed.tenant_id, bearer_).has_value());
    testing::sign_in_team(backend_->app(), seed.tenant_id, seed.user_id,
                          std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count());
  }
  std::string bearer_;
};

TEST_F(ConnectorFlow, AGoogleConnectEndsInAConfirmedClaimAndAnAccount) {
  // Seeded under __default__, not under the tenant, yet the begin command for velmoria-dev must
  // answer configured true. It has to exist before the link is requested.
  standin::seed_connector_app(standin_->store(), "__default__", "google");
  auto link = ok("connector_google_oauth_begin", R"({"tenantId":"velmoria-dev","sources":["drive","gmail"]})");
  ASSERT_EQ(link["configured"], true) << link;
  ASSERT_TRUE(link["authorize_url"].is_string()) << link;

  // The browser follows the link; the stand-in answers with the application's hand-back link.
  runtime::HttpRequest browser;
  browser.url = link["authorize_url"].get<std::string>();
  browser.timeout = std::chrono::seconds(10);
  auto returned = browser.send();
  ASSERT_TRUE(returned.has_value()) << returned.error().display();
  // The redirect must come back unfollowed: its target has the application's own scheme, which an
  // HTTP client can't fetch, and the test needs the Location text.
  ASSERT_EQ(returned->status, 302);
  auto location = returned->header_values("Location");
  ASSERT_EQ(location.size(), 1u);
  ASSERT_TRUE(location[0].starts_with("velmoria-studio://callback?google_claim=")) << location[0];

  backend_->open_links(location);
  // Wait before reading the payloads, because back() on an empty list is undefined.
  ASSERT_TRUE(events_->wait_for("connect:google-claim"));
  EXPECT_EQ(events_->payloads("connect:google-claim").back().dump(), R"({"tenantId":"velmoria-dev","ok":true})");

  auto accounts = ok("connector_accounts_list", R"({"tenantId":"velmoria-dev","source":"gmail"})");
  ASSERT_EQ(accounts["accounts"].size(), 1u) << accounts;
  EXPECT_EQ(accounts["accounts"][0]["storage_source"], "google");
  EXPECT_EQ(accounts["accounts"][0]["is_primary"], true);

  // The same claim again: the runtime would refuse it as used; the desktop does not even ask.
  const auto claim = location[0].substr(location[0].find('=') + 1, 32);
  // The claim is the 32 characters after the link's first '=', which leaves off any parameters
  // behind it. It must equal the text in the link, or this call would count as a new claim.
  commands::deep_link_google_claim(backend_->app(), "velmoria-dev", claim);
  EXPECT_EQ(standin_->requests_to("/admin/adapters/velmoria-dev/google/oauth/claim").size(), 1u);
  EXPECT_EQ(events_->payloads("connect:google-claim").size(), 1u);

  // Rename, then removal promotes nothing when it was the only account.
  const std::string id = accounts["accounts"][0]["account_id"].get<std::string>();
  // The label goes out with a blank on both sides and must come back trimmed.
  auto renamed = ok("connector_account_rename",
                    Json{{"tenantId", "velmoria-dev"}, {"source", "gmail"}, {"accountId", id}, {"accountLabel", " Inbox "}}.dump());
  EXPECT_EQ(renamed["label"], "Inbox");
  auto removed = ok("connector_account_disconnect",
                    Json{{"tenantId", "velmoria-dev"}, {"source", "gmail"}, {"accountId", id}}.dump());
  EXPECT_EQ(removed["account_id"], id);
  EXPECT_EQ(removed["promoted_account_id"], nullptr);
  EXPECT_EQ(ok("connector_accounts_list", R"({"tenantId":"velmoria-dev","source":"gmail"})")["accounts"].size(), 0u);
}

TEST_F(ConnectorFlow, AdminSetUpRoundTripsShowOnlyMaskedSecrets) {
  const std::string secret = "whsec-round-trip-000111";
  // A command that returns nothing shows up here as JSON null, which is what Json() is.
  EXPECT_EQ(ok("webhook_secret_set", Json{{"tenantId", "velmoria-dev"}, {"source", "zoom"}, {"secret", secret}}.dump()), Json());
  auto list = ok("webhook_secret_list", R"({"tenantId":"velmoria-dev"})");
  ASSERT_TRUE(list.is_array());
  bool zoom_seen = false;
  for (const auto& row : list)
    if (row["source"] == "zoom") {
      zoom_seen = true;
      EXPECT_EQ(row["configured"], true);
      // The mask keeps the first three and last four characters: whsec-round-trip-000111 gives whs
      // and 0111.
      EXPECT_EQ(row["secret_masked"], "whs...0111");
    }
  // Without this flag the loop would pass silently on a list that has no zoom row.
  EXPECT_TRUE(zoom_seen) << list;
  // Searching the whole dump catches the secret in whichever field it might turn up.
  EXPECT_EQ(list.dump().find(secret), std::string::npos);

  EXPECT_EQ(ok("connector_oauth_app_set", R"({"tenantId":"velmoria-dev","scope":"velmoria-dev","provider":"notion","clientId":"client-abcdef-123","clientSecret":"secret-abcdef-456"})"),
            Json());
  auto apps = ok("connector_oauth_app_list", R"({"tenantId":"velmoria-dev","scope":"velmoria-dev"})");
  // This matches raw text, so it also fixes the order of the three keys. The app was saved under
  // the tenant's scope, hence resolved_from is workspace.
  EXPECT_NE(apps.dump().find(R"("provider":"notion","configured":true,"resolved_from":"workspace")"), std::string::npos) << apps;
  EXPECT_EQ(apps.dump().find("secret-abcdef-456"), std::string::npos);
  // An admin bearer is enough for the tenant's own scope but not for __default__.
  EXPECT_EQ(err("connector_oauth_app_list", R"({"tenantId":"velmoria-dev","scope":"__default__"})"),
            "tenant error: runtime returned 403: operator access required for the shared OAuth apps");
  EXPECT_EQ(ok("connector_oauth_app_delete", R"({"tenantId":"velmoria-dev","scope":"velmoria-dev","provider":"notion"})"), Json());

  standin::seed_connector_app(standin_->store(), "__default__", "hubspot");
  auto configured = ok("connector_oauth_configured");
  EXPECT_EQ(configured["hubspot"], true) << configured;
  // Notion reads false because its app was deleted a few lines above; hubspot has just been
  // seeded.
  EXPECT_EQ(configured["notion"], false) << configured;
  EXPECT_EQ(ok("connect_advanced_setup_capability", R"({"tenantId":"velmoria-dev"})").dump(),
            R"({"can_manage_workspace_oauth_apps":true,"can_manage_zoom_webhook_infrastructure":true,"can_manage_shared_oauth_apps":false})");

  auto github = ok("github_document_credential_set",
                   R"({"tenantId":"velmoria-dev","accessToken":"github_pat_0123456789abcdefWXYZ","newAccount":false})");
  EXPECT_EQ(github["connected"], true);
  // The last four characters of the token are all that this field gives back.
  EXPECT_EQ(github["token_suffix"], "WXYZ");
  EXPECT_EQ(ok("github_document_credential_status", R"({"tenantId":"velmoria-dev"})")["connected"], true);
  auto receipt = ok("document_source_disconnect", R"({"tenantId":"velmoria-dev","source":"github"})");
  EXPECT_EQ(receipt.dump(),
            R"({"source":"github","chunks_deleted":0,"token_deleted":true,"sync_state_deleted":true,"config_deleted":true,"provider_revoke_status":"revoked"})");
  // Asked again after the disconnect, so the receipt's token_deleted is checked against stored
  // state.
  EXPECT_EQ(ok("github_document_credential_status", R"({"tenantId":"velmoria-dev"})")["connected"], false);
}

}  // namespace
}  // namespace velmoria
