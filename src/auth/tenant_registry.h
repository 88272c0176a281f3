// The first-party tenant definitions compiled into the program: the identity provider's client id,
// the first-party tenants with their organisation ids, and the public keys that check
// runtime-signed organisation bindings. The document is fixed at build time; `WORKOS_CLIENT_ID` and
// each tenant's own organisation variable override it at run time (read on every call).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace velmoria::auth {

struct TenantDefinition {
  std::string slug;
  std::string label;
  std::vector<std::string> hosts;
  std::string workos_org_env_key;
  std::optional<std::string> workos_org_id;  // resolved (override, else the document's); never empty
  bool operator==(const TenantDefinition&) const = default;
};

struct DefinitionsFile {
  std::uint32_t version = 0;
  std::optional<std::string> workos_client_id;  // never empty
  std::map<std::string, std::string> provisioning_public_keys;
  std::vector<TenantDefinition> tenants;
};

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using ProvisioningKeys = std::map<std::string, Ed25519PublicKey, std::less<>>;

// The document as built into this program.
std::string_view embedded_tenant_definitions();

// Reads a definitions document: unknown keys are ignored, a known key twice, a wrong type or a
// missing "version"/"tenants" is an error carrying the reader's text.
Expected<DefinitionsFile, std::string> parse_tenant_definitions(std::string_view text);

// Decodes and checks every key (canonical Base64, 32 bytes, id = first 8 bytes of its SHA-256 in
// hexadecimal); the error is the sentence the start-up check stops with.
Expected<ProvisioningKeys, std::string> build_provisioning_keys(const std::map<std::string, std::string>& encoded);

// "velmoria.org-binding.v1\0", then each id as a 32-bit big-endian length and its bytes.
std::string org_binding_message(std::string_view tenant_id, std::string_view workos_org_id);

// True only when `binding_sig` (canonical Base64) is an Ed25519 signature by the key `key_id` over
// the binding message of the two ids. Every other outcome is false.
bool verify_binding_with(const ProvisioningKeys& keys, std::string_view tenant_id, std::string_view workos_org_id,
                         std::string_view binding_sig, std::string_view key_id);

// ---- the process-wide answers from the embedded document ----------------------------------------

// `WORKOS_CLIENT_ID` when set, valid UTF-8 and not empty; else the document's id; else none.
std::optional<std::string> client_id(const Environment& env);
// "WORKOS_CLIENT_ID (dev override)" or "tenant-definitions.json (workos_client_id)".
std::string client_id_source(const Environment& env);
// The first definition whose slug matches exactly, with its organisation id resolved.
std::optional<TenantDefinition> get_tenant_by_slug(const Environment& env, std::string_view slug);
// verify_binding_with the embedded keys.
bool verify_client_binding(std::string_view tenant_id, std::string_view workos_org_id, std::string_view binding_sig,
                           std::string_view key_id);

}  // namespace velmoria::auth
