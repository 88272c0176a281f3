/*
 * Turns the embedded tenant document into process-wide answers and checks signed organisation
 * bindings against the keys it holds. Text goes through parse_json_strict and read_definitions
 * into a DefinitionsFile, and three function-local statics each keep one part of such a parse. A
 * part that cannot be built goes to fatal, which must not return because the code after it uses
 * the result. Environment overrides are applied on top of the statics at each call, so the shared
 * values never change.
 */
#include "auth/tenant_registry.h"

#include <openssl/evp.h>

#include <memory>

#include <fmt/format.h>

#include "auth/tenant_json.h"
#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "core/text/utf8.h"

namespace velmoria::auth {
namespace {

// Stops at the first bad field: TRY passes the reader's error straight to the caller, so a
// DefinitionsFile comes back whole or not at all.
Expected<DefinitionsFile, JsonReadError> read_definitions(const Json& doc) {
  if (!doc.is_object()) return std::unexpected(invalid_type(doc, "struct DefinitionsFile"));
  DefinitionsFile file;
  file.version = TRY(required_u32(doc, "version"));
  file.workos_client_id = TRY(optional_string(doc, "workos_client_id"));
  // An empty id becomes an absent one, so client_id answers none and not an empty string.
  if (file.workos_client_id && file.workos_client_id->empty()) file.workos_client_id.reset();
  // A document without this map is valid. It yields no keys, and every binding check then fails at
  // the key lookup.
  if (auto keys = doc.find("provisioning_public_keys"); keys != doc.end()) {
    if (!keys->is_object()) return std::unexpected(field_type_error("provisioning_public_keys", *keys, "a map"));
    for (const auto& [id, value] : keys->items()) {
      if (!value.is_string()) return std::unexpected(field_type_error("provisioning_public_keys", value, "a string"));
      // Keys stay encoded here. Their Base64, length and id are checked in
      // build_provisioning_keys, so a bad key stops the key lookup but not the tenant list or the
      // client id.
      file.provisioning_public_keys.emplace(id, value.get<std::string>());
    }
  }
  for (const auto& entry : *TRY(required_array(doc, "tenants"))) {
    if (!entry.is_object()) return std::unexpected(invalid_type(entry, "struct TenantDefinition"));
    TenantDefinition def;
    def.slug = TRY(required_string(entry, "slug"));
    def.label = TRY(required_string(entry, "label"));
    def.hosts = TRY(required_string_list(entry, "hosts"));
    def.workos_org_env_key = TRY(required_string(entry, "workos_org_env_key"));
    def.workos_org_id = TRY(optional_string(entry, "workos_org_id"));
    if (def.workos_org_id && def.workos_org_id->empty()) def.workos_org_id.reset();
    file.tenants.push_back(std::move(def));
  }
  return file;
}

// A set, valid UTF-8, non-empty variable; anything else counts as unset.
std::optional<std::string> usable_var(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Each derived value parses the document on its own, once, on first use (a function-local
// static is initialised exactly once, with concurrent first callers waiting).
const std::vector<TenantDefinition>& definitions() {
  static const std::vector<TenantDefinition> value = [] {
    auto parsed = parse_tenant_definitions(embedded_tenant_definitions());
    if (!parsed) fatal(fmt::format("tenant-definitions.json is malformed: {}", parsed.error()));
    // The vector is moved out of the local parse result. The static then owns it for the rest of
    // the process, so the returned reference stays valid.
    return std::move(parsed->tenants);
  }();
  return value;
}

const std::optional<std::string>& definitions_client_id() {
  static const std::optional<std::string> value = [] {
    auto parsed = parse_tenant_definitions(embedded_tenant_definitions());
    if (!parsed) fatal("tenant-definitions.json malformed (workos_client_id parse)");
    return parsed->workos_client_id;
  }();
  return value;
}

const ProvisioningKeys& provisioning_public_keys() {
  static const ProvisioningKeys value = [] {
    auto parsed = parse_tenant_definitions(embedded_tenant_definitions());
    if (!parsed) fatal("tenant-definitions.json malformed (provisioning_public_keys parse)");
    auto keys = build_provisioning_keys(parsed->provisioning_public_keys);
    if (!keys) fatal(keys.error());
    return std::move(*keys);
  }();
  return value;
}

// The prefix marks where a field ends. Without it the pairs "ab", "c" and "a", "bc" would give the
// same bytes. The length goes out high byte first, so 300 becomes 00 00 01 2c; a field must be
// shorter than 4 GiB to fit.
void put_length_prefixed(std::string& out, std::string_view field) {
  auto n = static_cast<std::uint32_t>(field.size());
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out.append(field);
}

}  // namespace

Expected<DefinitionsFile, std::string> parse_tenant_definitions(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error().message);
  auto file = read_definitions(*doc);
  if (!file) return std::unexpected(file.error().message);
  return std::move(*file);
}

Expected<ProvisioningKeys, std::string> build_provisioning_keys(const std::map<std::string, std::string>& encoded) {
  ProvisioningKeys keys;
  for (const auto& [id, value] : encoded) {
    auto raw = text::base64_decode(value, text::Base64Mode::strict);
    if (!raw) return std::unexpected(fmt::format("provisioning_public_keys[{}] not base64: {}", id, raw.error().display()));
    // The copy below has no bound of its own, so the length must equal the size of
    // Ed25519PublicKey before it runs.
    if (raw->size() != 32) return std::unexpected(fmt::format("provisioning_public_keys[{}] must be a 32-byte Ed25519 public key", id));
    // Sixteen hexadecimal characters cover eight digest bytes. Tying the id to the key's own bytes
    // catches a key filed under another key's id.
    auto computed = text::sha256_hex(*raw).substr(0, 16);
    if (computed != id)
      return std::unexpected(fmt::format("provisioning_public_keys mis-keyed: baked under {} but sha256[:16]={}", id, computed));
    Ed25519PublicKey key{};
    std::copy(raw->begin(), raw->end(), reinterpret_cast<char*>(key.data()));
    keys.emplace(id, key);
  }
  return keys;
}

// The signer must build exactly these bytes, so any change here invalidates existing signatures.
// For the ids "ab" and "c" the message has 35 bytes: 23 of prefix, one zero byte, 4 + 2 and 4 + 1.
std::string org_binding_message(std::string_view tenant_id, std::string_view workos_org_id) {
  std::string message("velmoria.org-binding.v1");
  // Added separately because a string built from a literal ends at the first zero byte and would
  // drop it.
  message.push_back('\0');
  put_length_prefixed(message, tenant_id);
  put_length_prefixed(message, workos_org_id);
  return message;
}

bool verify_binding_with(const ProvisioningKeys& keys, std::string_view tenant_id, std::string_view workos_org_id,
                         std::string_view binding_sig, std::string_view key_id) {
  auto key = keys.find(key_id);
  if (key == keys.end()) return false;
  auto signature = text::base64_decode(binding_sig, text::Base64Mode::strict);
  if (!signature || signature->size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->second.data(), key->second.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL takes no separate
  // digest for it. The message is also passed in one call, not in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  auto message = org_binding_message(tenant_id, workos_org_id);
  // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, so
  // testing for non-zero would accept errors.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> client_id(const Environment& env) {
  if (auto value = usable_var(env, "WORKOS_CLIENT_ID")) return value;
  return definitions_client_id();
}

std::string client_id_source(const Environment& env) {
  // Uses the same test as client_id, so both name the same source. The document is named even when
  // it holds no id.
  return usable_var(env, "WORKOS_CLIENT_ID") ? "WORKOS_CLIENT_ID (dev override)"
                                               : "tenant-definitions.json (workos_client_id)";
}

std::optional<TenantDefinition> get_tenant_by_slug(const Environment& env, std::string_view slug) {
  for (const auto& def : definitions()) {
    if (def.slug != slug) continue;
    // The override goes into a copy, since the definitions are shared by all callers and must keep
    // the document's own value.
    TenantDefinition copy = def;
    if (auto value = usable_var(env, copy.workos_org_env_key)) copy.workos_org_id = std::move(value);
    return copy;
  }
  return std::nullopt;
}

bool verify_client_binding(std::string_view tenant_id, std::string_view workos_org_id, std::string_view binding_sig,
                           std::string_view key_id) {
  // The first call builds the key map, so a malformed key in the document ends in fatal here and
  // not in a false result.
  return verify_binding_with(provisioning_public_keys(), tenant_id, workos_org_id, binding_sig, key_id);
}

}  // namespace velmoria::auth
