/*
 * Sends the single branding request and turns its reply into a checked WorkspaceBranding.
 * branding_call builds a GET or a PUT, sends it with a bounded body and sorts the failures in
 * order: no reply, a refusing status, an oversized body, a broken one. What remains goes to
 * read_branding_reply, which wants an object for the same tenant whose images pass invalid_image,
 * and answers any other body with one fixed sentence.
 */
#include "commands/team_admin/branding_wire.h"

#include "commands/wishes/desk_call.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::team_admin {
namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";

IpcError invalid_reply() { return IpcError::runtime("invalid workspace branding response"); }
IpcError unavailable() { return IpcError::runtime("workspace branding is unavailable"); }

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// An absent image passes, since null stands for having none, while an empty string fails the
// prefix test. With kMarkLimit, a text of 98304 bytes passes and one of 98305 does not; the prefix
// takes 22 of them, leaving 98282 for the base64.
bool invalid_image(const std::optional<std::string>& image, std::size_t limit) {
  if (!image) return false;
  return !image->starts_with(kPngPrefix) || image->size() > limit;
}

Expected<WorkspaceBranding, IpcError> read_branding_reply(std::string_view text, std::string_view tenant) {
  using B = WorkspaceBranding;
  using runtime::WireField;
  using runtime::wire_member;
  using P = WireField<B>::Presence;
  static const std::vector<WireField<B>> fields{
      {"tenant_id", P::Required, wire_member(&B::tenant_id, runtime::read_wire_string)},
      {"logo_data_url", P::Defaulted, wire_member(&B::logo_data_url, runtime::read_wire_optional_string)},
      {"dark_logo_data_url", P::Defaulted, wire_member(&B::dark_logo_data_url, runtime::read_wire_optional_string)},
      {"mark_data_url", P::Defaulted, wire_member(&B::mark_data_url, runtime::read_wire_optional_string)},
      {"can_manage", P::Required, wire_member(&B::can_manage, runtime::read_wire_bool)},
  };
  auto parsed = runtime::parse_wire_json(text);
  // Only the object form: the array form would read the images by position.
  if (!parsed || !parsed->is_object()) return std::unexpected(invalid_reply());
  auto branding = runtime::read_wire_record<B>(*parsed, "WorkspaceBranding", fields);
  if (!branding || branding->tenant_id != tenant) return std::unexpected(invalid_reply());
  if (invalid_image(branding->logo_data_url, kLogoLimit) || invalid_image(branding->dark_logo_data_url, kLogoLimit) ||
      invalid_image(branding->mark_data_url, kMarkLimit))
    return std::unexpected(invalid_reply());
  return std::move(*branding);
}

Expected<WorkspaceBranding, IpcError> branding_call(std::string_view base, std::string_view bearer,
                                                    std::string_view tenant, const std::optional<BrandingUpdate>& update) {
  // Trailing slashes go first so that a base of "host/" does not give "host//tenants".
  std::string root(base);
  while (root.ends_with('/')) root.pop_back();
  auto request = wishes::desk_request(update ? "PUT" : "GET", root + "/tenants/" + std::string(tenant) + "/branding", bearer);
  // One byte past the cap tells a reply that is too long from one that is exactly the cap.
  request.body_limit = kBrandingReplyCap + 1;
  request.keep_partial = true;
  if (update) {
    Json body = Json::object();
    body["logo_data_url"] = nullable(update->logo);
    body["dark_logo_data_url"] = nullable(update->dark_logo);
    // Without the flag the PUT leaves both mark keys out. With it, the one image goes under both
    // keys, and an empty mark is written as null in both.
    if (update->update_mark) {
      body["mark_data_url"] = nullable(update->mark);
      body["dark_mark_data_url"] = nullable(update->mark);
    }
    request.json_body(body);
  }
  auto sent = request.send();
  // The headers carry the bearer, so they are wiped before the first return below, whether or not
  // the send succeeded.
  for (auto& header : request.headers) runtime::wipe(header.value);
  // A failed send may still carry a reply. Only one without a reply counts as unavailable here;
  // the others go on, so that a refusal is reported by its status.
  if (!sent && !sent.error().reply()) return std::unexpected(unavailable());
  const runtime::HttpResponse& reply = sent ? *sent : *sent.error().reply();
  if (reply.status >= 400)
    return std::unexpected(IpcError::runtime("workspace branding returned status " + std::to_string(reply.status)));
  if (reply.body_cut || reply.body.size() > kBrandingReplyCap)
    return std::unexpected(IpcError::runtime("oversized workspace branding response"));
  // Tested after the status and the size, so a broken body with status 403 is still reported as
  // 403.
  if (reply.broken) return std::unexpected(unavailable());
  return read_branding_reply(reply.body, tenant);
}

}  // namespace velmoria::commands::team_admin
