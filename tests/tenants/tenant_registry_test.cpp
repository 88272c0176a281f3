// The compiled-in tenant definitions: reading the document, the key table checks, binding
// signatures, and the environment overrides.
#include <gtest/gtest.h>

#include "auth/tenant_registry.h"
#include "core/text/base64.h"
#include "ed25519_signer.h"

namespace velmoria::auth {
namespace {

// Follows tenant definitions from text to use. parse_tenant_definitions reads the document,
// build_provisioning_keys turns its key table into checked keys, and verify_binding_with tests a
// signature over org_binding_message against them. Signing tests create their own key pair, so
// they do not depend on the embedded keys. The last two tests pass in a MapEnvironment to show
// when a variable wins over the embedded document.
constexpr std::string_view kMinimal = R"({"version": 1, "tenants": []})";

TEST(TenantDefinitions, ReaderIsLenientAboutUnknownKeysAndStrictAboutKnownOnes) {
  auto ok = parse_tenant_definitions(
      R"({"version": 1, "future": {"x": 1}, "workos_client_id": "",
          "tenants": [{"slug": "s", "label": "S", "hosts": [], "workos_org_env_key": "WORKOS_ORG_S", "extra": 2,
                       "workos_org_id": ""}]})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->workos_client_id, std::nullopt);  // empty counts as absent
  EXPECT_EQ(ok->tenants.at(0).workos_org_id, std::nullopt);
  // Covers missing required fields, wrong types, a repeated key and text after the document. An
  // unknown key was accepted above, so strictness applies to the known ones.
  const std::string_view broken[] = {
      R"({"tenants": []})",
      R"({"version": 1})",
      R"({"version": 1, "version": 1, "tenants": []})",
      R"({"version": "1", "tenants": []})",
      R"({"version": 1, "tenants": [{"slug": "s", "label": "S", "hosts": "h", "workos_org_env_key": "K"}]})",
      R"({"version": 1, "tenants": [{"slug": "s", "label": "S", "hosts": []}]})",
      R"({"version": 1, "tenants": [], "provisioning_public_keys": {"a": 1}})",
      R"({"version": 1, "tenants": []} trailing)",
  };
  for (auto text : broken) EXPECT_FALSE(parse_tenant_definitions(text)) << text;
  EXPECT_TRUE(parse_tenant_definitions(kMinimal));
}

TEST(TenantDefinitions, KeyTableChecks) {
  testing::Ed25519Signer signer;
  auto good = build_provisioning_keys({{signer.key_id(), signer.public_base64()}});
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->size(), 1u);

  // A 32-byte key encodes to 44 characters ending in one "=". Removing it must fail, so padding is
  // required.
  auto unpadded = signer.public_base64();
  unpadded.pop_back();
  EXPECT_EQ(build_provisioning_keys({{"k", unpadded}}).error().rfind("provisioning_public_keys[k] not base64: ", 0), 0u);
  // Valid base64, but only 5 bytes long, so the length check answers.
  EXPECT_EQ(build_provisioning_keys({{"k", text::base64_encode("short")}}).error(),
            "provisioning_public_keys[k] must be a 32-byte Ed25519 public key");
  // A key's id is derived from the key: the first 16 characters of its SHA-256 digest. A good key
  // filed under any other id is refused, and the error names both ids.
  EXPECT_EQ(build_provisioning_keys({{"0000000000000000", signer.public_base64()}}).error(),
            "provisioning_public_keys mis-keyed: baked under 0000000000000000 but sha256[:16]=" + signer.key_id());
}

TEST(TenantDefinitions, EmbeddedDocumentIsSoundAndNamesBothFirstPartyTenants) {
  auto doc = parse_tenant_definitions(embedded_tenant_definitions());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tenants.size(), 2u);
  EXPECT_EQ(doc->tenants[0].slug, "velmoria-internal");
  EXPECT_EQ(doc->tenants[0].workos_org_env_key, "WORKOS_ORG_VELMORIA_INTERNAL");
  EXPECT_EQ(doc->tenants[1].slug, "norv");
  EXPECT_EQ(doc->tenants[1].workos_org_env_key, "WORKOS_ORG_NORV");
  EXPECT_EQ(doc->workos_client_id.value_or("").size(), 33u);
  // The embedded keys pass through the same checks, so a mis-keyed entry in the document would
  // fail this test.
  auto keys = build_provisioning_keys(doc->provisioning_public_keys);
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(keys->size(), 1u);
}

TEST(TenantDefinitions, BindingSignature) {
  testing::Ed25519Signer signer;
  ProvisioningKeys keys = build_provisioning_keys({{signer.key_id(), signer.public_base64()}}).value();
  auto sig = text::base64_encode(signer.sign(org_binding_message("client-co", "org_1")));
  EXPECT_TRUE(verify_binding_with(keys, "client-co", "org_1", sig, signer.key_id()));

  auto upper_id = signer.key_id();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto unpadded = sig;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  // Each refusal from here changes one thing from the accepted call above. Key ids are matched
  // exactly, including case, and the signature must keep its padding.
  EXPECT_FALSE(verify_binding_with(keys, "client-co", "org_1", sig, upper_id));
  EXPECT_FALSE(verify_binding_with(keys, "client-co", "org_1", unpadded, signer.key_id()));
  EXPECT_FALSE(verify_binding_with(keys, "org_1", "client-co", sig, signer.key_id()));
  EXPECT_FALSE(verify_binding_with(keys, "client-co", "org_2", sig, signer.key_id()));
  EXPECT_FALSE(verify_binding_with({}, "client-co", "org_1", sig, signer.key_id()));
  // An Ed25519 signature is 64 bytes, so 63 must be refused by length.
  EXPECT_FALSE(verify_binding_with(keys, "client-co", "org_1", text::base64_encode(std::string(63, 'x')), signer.key_id()));
  // The signature is genuine but made with another key, while the call names the trusted id. The
  // id alone must not be enough.
  testing::Ed25519Signer stranger;
  auto forged = text::base64_encode(stranger.sign(org_binding_message("client-co", "org_1")));
  EXPECT_FALSE(verify_binding_with(keys, "client-co", "org_1", forged, signer.key_id()));
}

TEST(TenantDefinitions, BindingMessageLayout) {
  std::string want("velmoria.org-binding.v1");
  want.push_back('\0');
  // Each field follows its length as four bytes, highest first, so "ab" is preceded by 0, 0, 0, 2.
  // The explicit sizes are needed because the literals contain zero bytes, and "ab" stands apart
  // so that it is not read as part of the hex escape.
  want += std::string("\0\0\0\x02", 4) + "ab" + std::string("\0\0\0\0", 4);
  EXPECT_EQ(org_binding_message("ab", ""), want);
  // Two empty fields leave 23 characters of prefix, one zero byte and two 4-byte lengths: 23 + 1 +
  // 4 + 4 = 32.
  EXPECT_EQ(org_binding_message("", "").size(), 32u);
}

TEST(TenantDefinitions, ClientIdOverride) {
  auto document_id = parse_tenant_definitions(embedded_tenant_definitions())->workos_client_id;
  MapEnvironment env;
  EXPECT_EQ(client_id(env), document_id);
  EXPECT_EQ(client_id_source(env), "tenant-definitions.json (workos_client_id)");
  // An empty variable counts as unset, for the value and for the reported source alike.
  env.set("WORKOS_CLIENT_ID", "");
  EXPECT_EQ(client_id(env), document_id);
  EXPECT_EQ(client_id_source(env), "tenant-definitions.json (workos_client_id)");
  // These bytes are not valid UTF-8, so the variable is ignored and the embedded id is used.
  env.set("WORKOS_CLIENT_ID", "\xff\xfe");
  EXPECT_EQ(client_id(env), document_id);
  env.set("WORKOS_CLIENT_ID", "client_OVERRIDE");
  EXPECT_EQ(client_id(env), "client_OVERRIDE");
  EXPECT_EQ(client_id_source(env), "WORKOS_CLIENT_ID (dev override)");
}

TEST(TenantDefinitions, SlugLookupAndOrganisationOverride) {
  MapEnvironment env;
  // Slugs are matched with case, so "Norv" finds nothing although "norv" exists.
  EXPECT_EQ(get_tenant_by_slug(env, "Norv"), std::nullopt);
  EXPECT_EQ(get_tenant_by_slug(env, ""), std::nullopt);
  auto norv = get_tenant_by_slug(env, "norv");
  ASSERT_TRUE(norv);
  EXPECT_EQ(norv->label, "Norv");
  auto baked = norv->workos_org_id;
  // Must hold, or the last check could pass by comparing two empty values.
  ASSERT_TRUE(baked);
  env.set("WORKOS_ORG_NORV", "org_FROM_ENV");
  // The override is applied at lookup, so a fresh call is needed to see it; norv, fetched earlier,
  // is a separate result.
  EXPECT_EQ(get_tenant_by_slug(env, "norv")->workos_org_id, "org_FROM_ENV");
  env.set("WORKOS_ORG_NORV", "");
  EXPECT_EQ(get_tenant_by_slug(env, "norv")->workos_org_id, baked);
}

}  // namespace
}  // namespace velmoria::auth
