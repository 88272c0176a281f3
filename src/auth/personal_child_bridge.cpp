/*
 * Obtains bearers for personal child scopes that the runtime has provisioned under a parent
 * tenant. adopt_cached_children drives it: for each parent it probes for a child, looks up a
 * locally cached credential for it and, with both at hand, calls mint_child_bearer. Minting sends
 * the parent's bearer and the child's credential together, and gate_then_store files the answer
 * under the child if the scope matches. Both kinds of request share one translation of failures,
 * and a parent that fails is logged and recorded without stopping the others.
 */
#include "auth/personal_child_bridge.h"

#include <fmt/format.h>

#include "auth/instrument.h"
#include "auth/personal_credential.h"
#include "auth/personal_wire.h"
#include "auth/scope_http.h"
#include "auth/services.h"
#include "auth/tenants_index.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::auth::personal_child_bridge {
namespace {

using Error = PersonalChildBridgeError;
using runtime::WireField;

// Inherits the call operators of several lambdas, so std::visit picks one by type. A variant case
// that no lambda accepts then fails to compile, which points to display when a case is added.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const std::vector<WireField<ChildTokenResponse>>& token_fields() {
  using P = WireField<ChildTokenResponse>::Presence;
  static const std::vector<WireField<ChildTokenResponse>> fields = {
      {"user_id", P::Required, runtime::wire_member(&ChildTokenResponse::user_id, runtime::read_wire_string)},
      {"personal_scope_id", P::Required,
       runtime::wire_member(&ChildTokenResponse::personal_scope_id, runtime::read_wire_string)},
      {"token", P::Required, runtime::wire_member(&ChildTokenResponse::token, runtime::read_wire_string)},
      {"expires_in", P::Required, runtime::wire_member(&ChildTokenResponse::expires_in, personal_wire::read_wire_i64)},
  };
  return fields;
}

struct StatusWire {
  bool provisioned = false;
  std::optional<std::string> personal_scope_id;
};

const std::vector<WireField<StatusWire>>& status_fields() {
  using P = WireField<StatusWire>::Presence;
  static const std::vector<WireField<StatusWire>> fields = {
      {"provisioned", P::Required, runtime::wire_member(&StatusWire::provisioned, runtime::read_wire_bool)},
      {"personal_scope_id", P::Optional,
       runtime::wire_member(&StatusWire::personal_scope_id, runtime::read_wire_optional_string)},
  };
  return fields;
}

// How a reply failed to read, as the log names it: the kind, never the reader's text, which may
// quote the reply. A read that times out fails the request itself, so only this kind remains.
constexpr std::string_view kUnreadable = "InvalidData";

// A failed request: a personal-access refusal, 426, or the runtime error's text.
Error refusal(runtime::HttpError failed) {
  runtime::RuntimeError error = runtime::translate_ureq_error(std::move(failed));
  // The cases with a type of their own are picked out first; whatever is left keeps just its text
  // as ChildToken.
  if (auto* personal = error.as<runtime::RuntimeError::PersonalAccess>()) return Error::PersonalAccess{personal->failure};
  if (auto* status = error.as<runtime::RuntimeError::Status>(); status && status->status == 426)
    return Error::ClientUpdateRequired{};
  return Error::ChildToken{error.display()};
}

runtime::HttpRequest parent_request(std::string method, std::string url, const std::string& bearer) {
  runtime::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  std::string authorization = "Bearer " + bearer;
  request.set_header(runtime::kAuthorizationHeader, authorization);
  // This clears the temporary string. The header in the request still carries the bearer, so both
  // callers clear the request with wipe_request after sending.
  runtime::wipe(authorization);
  request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  return request;
}

std::string tenant_url(std::string_view base, std::string_view parent, std::string_view suffix) {
  // Trailing slashes are cut so that the join gives a single one: parent "p1" and suffix "token"
  // end in /tenants/p1/personal/token.
  return without_trailing_slashes(base) + "/tenants/" + std::string(parent) + "/personal/" + std::string(suffix);
}

// The child the runtime provisioned under `parent`, none when it has none.
Expected<std::optional<std::string>, Error> probe_child(std::string_view base, std::string_view parent) {
  auto bearer = personal_wire::tenant_bearer(parent);
  if (!bearer) return std::unexpected(Error::Runtime{std::move(bearer).error()});
  auto request = parent_request("GET", tenant_url(base, parent, "status"), *bearer);
  runtime::wipe(*bearer);
  auto sent = personal_wire::send(request);
  // Wiped before the result is looked at, so the bearer in the headers is cleared on failures too.
  personal_wire::wipe_request(request);
  if (!sent) return std::unexpected(refusal(std::move(sent).error()));
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(Error::ChildToken{fmt::format(
        "runtime returned {} for the personal status probe; refusing to follow a redirect off the runtime origin",
        sent->status)});
  auto status = personal_wire::read_reply<StatusWire>(*sent, "PersonalStatusWire", status_fields());
  if (!status) {
    log_line("[personal-child] personal status response malformed ({})", kUnreadable);
    return std::unexpected(Error::Malformed{});
  }
  // Not provisioned, no id and a blank id all read as no child. The trim is for this test alone:
  // the id is returned as sent, and validate_scope_id refuses it at minting if white space
  // surrounds it.
  if (!status->provisioned || !status->personal_scope_id ||
      text::trim_unicode_whitespace(*status->personal_scope_id).empty())
    return std::optional<std::string>{};
  return std::move(status->personal_scope_id);
}

void outcome(std::string_view code, std::string_view parent, std::string_view detail) {
  log_line("[personal-child] {} under {}: {}", code, parent, detail);
  // The same event goes to the log and to the record; for parent "p1" and detail "c1" the recorded
  // text is "p1: c1".
  record_scope_bridge(code, std::nullopt, std::string(parent) + ": " + std::string(detail), std::nullopt);
}

}  // namespace

std::string PersonalChildBridgeError::display() const {
  return std::visit(Overloaded{
                        [](const ClientUpdateRequired&) { return std::string("client_update_required"); },
                        [](const ChildToken& e) { return "runtime personal child token error: " + e.message; },
                        [](const PersonalAccess& e) { return std::string(code(e.failure)); },
                        [](const Malformed&) { return std::string("runtime response malformed"); },
                        [](const Keychain& e) { return "keychain store error: " + e.message; },
                        [](const Runtime& e) { return e.error.display(); },
                    },
                    value_);
}

Expected<void, Error> validate_scope_id(std::string_view label, std::string_view value) {
  // Trimming must leave the value unchanged: "c1" passes, " c1" and "" do not. A bad id is
  // refused, not repaired, so the id that was checked is the very string used in the URL and
  // compared in gate_then_store.
  if (!value.empty() && text::trim_unicode_whitespace(value) == value) return {};
  return std::unexpected(Error::ChildToken{fmt::format(
      "{} must be a non-empty scope id with no surrounding whitespace (got {}) \u2014 refusing to mint", label,
      personal_wire::quoted(value))});
}

Expected<void, Error> mint_child_bearer(std::string_view parent, std::string_view child, std::string_view credential) {
  TRY_VOID(validate_scope_id("parent_tenant_id", parent));
  TRY_VOID(validate_scope_id("child_scope_id", child));
  auto base = runtime::runtime_base_url(sign_in_context());
  if (!base) return std::unexpected(Error::Runtime{std::move(base).error()});
  auto bearer = personal_wire::tenant_bearer(parent);
  if (!bearer) return std::unexpected(Error::Runtime{std::move(bearer).error()});
  auto request = parent_request("POST", tenant_url(*base, parent, "token"), *bearer);
  runtime::wipe(*bearer);
  // From here the request carries two secrets, the parent's bearer and this credential, until
  // wipe_request below. The caller's own copy of the credential stays the caller's to wipe, as
  // adopt_cached_children does.
  request.set_header(runtime::kPersonalCredentialHeader, credential);
  auto sent = personal_wire::send(request);
  personal_wire::wipe_request(request);
  if (!sent) return std::unexpected(refusal(std::move(sent).error()));
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(Error::ChildToken{fmt::format(
        "runtime returned {} for the personal child token; refusing to follow a redirect off the runtime origin",
        sent->status)});
  auto reply = personal_wire::read_reply<ChildTokenResponse>(*sent, "ChildTokenResponse", token_fields());
  // The body contains the new token, so it is cleared even when the reply could not be read.
  runtime::wipe(sent->body);
  if (!reply) {
    log_line("[personal-child] child token response malformed ({})", kUnreadable);
    return std::unexpected(Error::Malformed{});
  }
  // The result is held in a variable so that the token can be wiped whether or not filing worked.
  auto stored = gate_then_store(child, parent, *reply);
  runtime::wipe(reply->token);
  return stored;
}

Expected<void, Error> gate_then_store(std::string_view child, std::string_view parent, const ChildTokenResponse& reply) {
  // The request names just the parent, so the reply has to say which child it is for. If c1 was
  // asked for and the reply names c2, nothing is stored: c1's slot would otherwise hold a bearer
  // for another scope.
  if (reply.personal_scope_id != child)
    return std::unexpected(Error::ChildToken{fmt::format(
        "child token for {} resolved a different scope ({}) \u2014 refusing to store", child, reply.personal_scope_id)});
  auto index = tenants_index();
  // The last step that can fail the call. The index updates after it are logged on failure and the
  // function still succeeds, so a caller must not take success as proof that every fact was
  // written.
  if (auto stored = store_token(keyring(), *index, child, LabelUpdate::keep_existing("My Brain"), reply.token); !stored)
    return std::unexpected(Error::Keychain{stored.error().display()});
  // The bearer is usable from here on; the facts below are refreshed at the next metadata sync
  // when one of them cannot be written now.
  if (auto done = index->set_requires_personal_credential(child, true); !done)
    log_line("[personal-child] per-user-sealed requirement not recorded for {} (grounding will report an unknown "
             "scope until the next metadata sync): {}",
             child, done.error().display());
  if (auto done = index->set_is_default_personal(child, true); !done)
    log_line("[personal-child] personal classification not recorded for {} (the row types as a company workspace "
             "until the next metadata sync): {}",
             child, done.error().display());
  if (auto done = index->set_bound_principal_user_id(child, reply.user_id); !done)
    log_line("[personal-child] could not record slot owner for {}: {}", child, done.error().display());
  auto linked = index->update_row(child, [&](TenantRow& row) {
    // Answers whether the row was changed; a parent that already matches is left as it is.
    if (row.parent_tenant_id == parent) return false;
    row.parent_tenant_id = std::string(parent);
    return true;
  });
  if (!linked) log_line("[personal-child] could not record the parent of {}: {}", child, linked.error().display());
  return {};
}

std::vector<std::string> adopt_cached_children(const std::vector<std::string>& parents) {
  std::vector<std::string> adopted;
  if (parents.empty()) return adopted;
  auto base = runtime::runtime_base_url(sign_in_context());
  // Without a base URL no parent can be probed, so the failure is recorded once for the run, not
  // once per parent.
  if (!base) {
    std::string text = base.error().display();
    log_line("[personal-child] runtime base url unavailable: {}", text);
    record_scope_bridge("personal_child_base_url_failed", std::nullopt, text, std::nullopt);
    return adopted;
  }
  for (const auto& parent : parents) {
    auto child = probe_child(*base, parent);
    if (!child) {
      outcome("personal_child_probe_failed", parent, child.error().display());
      continue;
    }
    // Having no child is an ordinary answer, so the parent is passed over without a record.
    if (!*child) continue;
    auto credential = personal_credential::get(**child, **child);
    if (!credential) {
      outcome("personal_child_credential_unreadable", parent, credential.error().display());
      continue;
    }
    if (!*credential) continue;  // enabled on another device: nothing cached here to mint with
    auto minted = mint_child_bearer(parent, **child, **credential);
    runtime::wipe(**credential);
    if (!minted) {
      outcome("personal_child_mint_failed", parent, minted.error().display());
      continue;
    }
    // Reported before the push_back, which moves the id out of child.
    outcome("personal_child_adopted", parent, **child);
    adopted.push_back(std::move(**child));
  }
  return adopted;
}

}  // namespace velmoria::auth::personal_child_bridge
