/*
 * Turns the wire form of a routed call into a RouterInvokeRequest and answers the scope questions
 * asked of it. Text is parsed to a WireValue, then one table of fields checks and fills the
 * record; JSON from the command surface is written back to text so that it takes the same path.
 * The remaining functions work on trimmed copies of the tenant, pin and account strings, and the
 * tenant rule reads the index afresh instead of keeping state.
 */
#include "router_invoke/route_request.h"

#include <limits>

#include "core/log.h"
#include "core/text/unicode_text.h"

namespace velmoria::router_invoke {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

namespace {

template <class E>
WireResult<E> read_enum(const WireValue& v) {
  // A one-member object naming the value with null ({"judgment": null}) reads as the value.
  if (v.is_object() && v.members.size() == 1 && v.members[0].value.kind == WireValue::Kind::Null) {
    // The rebuilt value is a string, so the recursive call cannot enter this branch again and the
    // recursion is one level deep.
    WireValue name;
    name.kind = WireValue::Kind::String;
    name.text = v.members[0].name;
    return read_enum<E>(name);
  }
  // The command surface's enumeration reader, so both give the same message.
  auto read = read_json<E>(v.is_string() ? Json(v.text) : Json(nullptr));
  if (!read) return std::unexpected(WireReadError{read.error().message});
  return *read;
}

// Null gives an empty optional inside a successful result, which is different from the error
// result. 4294967295 is accepted; 4294967296 falls through to the error.
WireResult<std::optional<std::uint32_t>> read_optional_u32(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::uint32_t>{};
  if (v.kind == WireValue::Kind::Unsigned && v.unsigned_integer <= std::numeric_limits<std::uint32_t>::max())
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(v.unsigned_integer));
  // The sign is tested before the cast, because -1 cast to 32 bits would become 4294967295 and
  // pass as a huge budget.
  if (v.kind == WireValue::Kind::Integer && v.integer >= 0 && v.integer <= std::numeric_limits<std::uint32_t>::max())
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(v.integer));
  return std::unexpected(WireReadError{"expected u32"});
}

// A member whose value is not read as a string ends the read through TRY, so no partial key map
// comes back.
WireResult<std::map<std::string, std::string>> read_key_map(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, runtime::read_wire_string));
  return std::map<std::string, std::string>(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
}

}  // namespace

WireResult<RouterInvokeRequest> read_router_invoke_request(const WireValue& value) {
  using R = RouterInvokeRequest;
  using F = WireField<R>;
  using P = F::Presence;
  using runtime::wire_member;
  // Built on the first call and only read afterwards. Optional marks the members held as
  // std::optional, while Defaulted marks plain members that have a usable initial value: an empty
  // key map and the Auto effort. The category is Required although the struct initialises it, so a
  // caller cannot get CheapAndFast by leaving it out.
  static const std::vector<F> fields{
      {"tenant_id", P::Optional, wire_member(&R::tenant_id, runtime::read_wire_optional_string)},
      {"category", P::Required, wire_member(&R::category, read_enum<router::PresetCategory>)},
      {"system", P::Required, wire_member(&R::system, runtime::read_wire_string)},
      {"user", P::Required, wire_member(&R::user, runtime::read_wire_string)},
      {"api_keys", P::Defaulted, wire_member(&R::api_keys, read_key_map)},
      {"max_tokens", P::Optional, wire_member(&R::max_tokens, read_optional_u32)},
      {"model_override", P::Optional, wire_member(&R::model_override, runtime::read_wire_optional_string)},
      {"effort", P::Defaulted, wire_member(&R::effort, read_enum<router::ReasoningEffort>)},
      {"account_id", P::Optional, wire_member(&R::account_id, runtime::read_wire_optional_string)},
      {"provider_override", P::Optional, wire_member(&R::provider_override, runtime::read_wire_optional_string)},
  };
  return runtime::read_wire_record(value, "RouterInvokeRequest", fields);
}

// TRY returns a parse error at once, before the field table is consulted.
WireResult<RouterInvokeRequest> read_router_invoke_request(std::string_view text) {
  return read_router_invoke_request(TRY(runtime::parse_wire_json(text)));
}

bool is_machine_subscription_provider(std::string_view provider) {
  return provider == "claude-max" || provider == "openai-codex" || provider == "google-gemini-cli";
}

// The trimmed view points into the argument, so the result is copied into its own string. "  acme
// " gives "acme", and "   " gives none.
std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text_value) {
  if (!text_value) return std::nullopt;
  std::string_view trimmed = text::trim_unicode_whitespace(*text_value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> pinned_provider(const RouterInvokeRequest& request) {
  return trimmed_nonblank(request.provider_override);
}

// A blank pin counts as no pin, so account "a1" with pin "  " is a machine selection, while "a1"
// with pin "openai-codex" is not.
bool account_id_is_machine_selection(const RouterInvokeRequest& request) {
  if (!request.account_id || text::trim_unicode_whitespace(*request.account_id).empty()) return false;
  auto pin = pinned_provider(request);
  return !pin || *pin == "claude-max";
}

// The scan must go on after a match to notice a duplicate: for "t1", the rows t1, t2, t1 give
// none. Only the requested id is trimmed; the ids in the rows are compared as stored.
std::optional<auth::TenantRow> unique_tenant_row(const std::optional<std::string>& tenant_id,
                                                 const std::vector<auth::TenantRow>& rows) {
  auto tenant = trimmed_nonblank(tenant_id);
  if (!tenant) return std::nullopt;
  const auth::TenantRow* found = nullptr;
  for (const auto& row : rows) {
    if (row.tenant_id != *tenant) continue;
    if (found) return std::nullopt;  // an ambiguous index grants nothing
    found = &row;
  }
  if (!found) return std::nullopt;
  return *found;
}

// The result means denied, so a caller must negate it to ask whether access is allowed. A failed
// read therefore returns true, the same answer as for a tenant without a unique row.
bool machine_subscription_access(const std::optional<std::string>& tenant_id, const auth::TenantsIndex& index) {
  auto rows = index.read();
  if (!rows) {
    log_line("router_invoke: tenant index could not verify machine-subscription scope: {}", rows.error().display());
    return true;
  }
  return !unique_tenant_row(tenant_id, *rows).has_value();
}

bool machine_subscription_access(const std::optional<std::string>& tenant_id) {
  return machine_subscription_access(tenant_id, *auth::tenants_index());
}

}  // namespace velmoria::router_invoke

namespace velmoria {

// A failure to write the text keeps its own error, while a reader failure is rewrapped with just
// its message, since the two readers use different error types.
JsonResult<router_invoke::RouterInvokeRequest> JsonCodec<router_invoke::RouterInvokeRequest>::read(const Json& j) {
  auto text = dump_json(j);
  if (!text) return std::unexpected(std::move(text).error());
  auto read = router_invoke::read_router_invoke_request(*text);
  if (!read) return std::unexpected(JsonReadError{std::move(read).error().message});
  return std::move(*read);
}

}  // namespace velmoria
