// A member's saved panels: the read of every saved panel of the workspace (newest first) and the
// save of the member's own, under an id minted per answer that is also its idempotency key.
#include "commands/crm/crm_commands.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/own_calls/own_call_frame.h"
#include "core/text/unicode_text.h"
#include "runtime/call_wire.h"

namespace velmoria::commands::crm {
namespace {

// 500 panels of twelve 120-character names stay under 3 MiB; past this the list is unreadable.
constexpr std::size_t kPanelListCap = 8 * 1024 * 1024;
// Checked on save only; `panel_of` does not apply these limits to panels it reads.
constexpr std::size_t kMaxNames = 12;
// Counted in code points after white space is normalised, not in bytes.
constexpr std::size_t kMaxNameChars = 120;
constexpr std::size_t kMaxSavedAtChars = 40;

IpcError panel_error(std::string_view code) { return client_error(code); }

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. "é" is C3
// A9: C3 counts, A9 does not, so the result is 1.
std::size_t chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The code point starting at `at` (the text is valid UTF-8) and its length in bytes.
std::pair<char32_t, std::size_t> code_point(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length, and its remaining low bits start the value. For C3 A9 the size
  // is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9, which is "é".
  const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = size == 1 ? lead : size == 2 ? (lead & 0x1F) : size == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < size && at + i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {cp, size};
}

// Runs of white space become one space; none is left at either end.
std::string normalised(std::string_view name) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < name.size();) {
    auto [cp, size] = code_point(name, at);
    if (text::is_unicode_whitespace(cp)) {
      // White space is only remembered here, and written once a further character follows. That
      // drops it at the end, and the test on `out` drops it at the start: "  Ada   Lovelace "
      // becomes "Ada Lovelace".
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(name.substr(at, size));
    }
    at += size;
  }
  return out;
}

std::optional<Json> strict_object(std::string_view text) {
  auto value = strict_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// Both the list and the reply to a save must name this type; otherwise an object from some other
// answer could pass for a panel.
bool typed_panel(const Json& body) {
  auto type = body.find("type");
  return type != body.end() && type->is_string() && type->get_ref<const std::string&>() == "sales-panel";
}

// The code passed along carries the status, for example "panel_http_500".
IpcError status_refusal(const runtime::HttpResponse& reply) {
  return refused(reply, "panel_http_" + std::to_string(reply.status));
}

}  // namespace

std::optional<CrmPanel> panel_of(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto front = item.find("frontmatter");
  if (front == item.end() || !front->is_object()) return std::nullopt;
  auto member = front->find("member_id");
  auto saved = front->find("saved_at");
  // A panel without a usable member cannot be attributed to anyone, so a blank id counts as
  // unreadable.
  if (member == front->end() || !member->is_string() || is_blank(member->get_ref<const std::string&>())) return std::nullopt;
  if (saved == front->end() || !saved->is_string()) return std::nullopt;
  CrmPanel panel{member->get<std::string>(), {}, saved->get<std::string>()};
  auto admired = front->find("admired");
  // Missing or null seats mean an empty panel, while any other value that is not an array makes
  // the panel unreadable.
  if (admired != front->end() && !admired->is_null()) {
    if (!admired->is_array()) return std::nullopt;
    for (const auto& seat : *admired) {
      // One bad seat drops the whole panel, so a member's choice is never shown with a name
      // silently missing.
      if (!seat.is_object()) return std::nullopt;
      auto name = seat.find("name");
      if (name == seat.end() || !name->is_string()) return std::nullopt;
      panel.admired.push_back(name->get<std::string>());
    }
  }
  return panel;
}

// A broken envelope gives none, but a broken item is only skipped, so one bad panel does not hide
// the others. The order is kept as received.
std::optional<CrmPanels> panels_of(std::string_view text) {
  auto body = strict_object(text);
  if (!body || !typed_panel(*body)) return std::nullopt;
  auto items = body->find("items");
  if (items == body->end() || !items->is_array()) return std::nullopt;
  CrmPanels out;
  for (const auto& item : *items)
    if (auto panel = panel_of(item)) out.panels.push_back(std::move(*panel));
  return out;
}

Answer<CrmPanels> crm_panels(AppHandle& app, std::string tenant_id) {
  if (auto checked = checked_tenant(tenant_id); !checked) return Answer<CrmPanels>::ready(std::unexpected(checked.error()));
  return under_own_authority<CrmPanels>(
      app, std::move(tenant_id),
      [](const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CrmPanels, IpcError> {
        auto request = desk_request("GET", authority.base_url, "/memory/typed/sales-panel", bearer, kPanelListCap);
        // `panels_of` does not sort, so newest first rests on this query; the limit bounds how
        // many panels are asked for.
        request.add_query("sort", "recent");
        request.add_query("limit", "500");
        auto sent = request.send();
        if (!sent) {
          const auto* reply = sent.error().reply();
          if (reply == nullptr) return std::unexpected(panel_error("panel_offline"));
          return std::unexpected(status_refusal(*reply));
        }
        // A list that was cut short is refused as a whole instead of being shown as if it were
        // complete.
        if (sent->status != 200 || sent->body_cut || sent->body.size() > kPanelListCap)
          return std::unexpected(panel_error("panel_unavailable"));
        auto panels = panels_of(sent->body);
        if (!panels) return std::unexpected(panel_error("panel_unavailable"));
        return std::move(*panels);
      });
}

Answer<Done> crm_panel_save(AppHandle& app, std::string tenant_id, std::string save_id, std::vector<std::string> admired,
                            std::string saved_at) {
  if (auto checked = checked_tenant(tenant_id); !checked) return Answer<Done>::ready(std::unexpected(checked.error()));
  return under_own_authority<Done>(
      app, std::move(tenant_id),
      [save_id = std::move(save_id), admired = std::move(admired), saved_at = std::move(saved_at)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<Done, IpcError> {
        // These checks run once the authority is there but before the request is built. An empty
        // `admired` passes, so a member may save a panel with no seats.
        if (!runtime::call_wire::is_canonical_uuid4(save_id) || admired.size() > kMaxNames || is_blank(saved_at) ||
            chars(saved_at) > kMaxSavedAtChars)
          return std::unexpected(panel_error("panel_invalid"));
        Json seats = Json::array();
        for (const auto& name : admired) {
          // The normalised form is both measured and sent, so padding does not count towards the
          // limit, and a name of spaces alone becomes empty and is refused.
          std::string seat = normalised(name);
          if (seat.empty() || chars(seat) > kMaxNameChars) return std::unexpected(panel_error("panel_invalid"));
          seats.push_back(Json{{"name", std::move(seat)}});
        }
        Json content = Json::object();
        content["save_id"] = save_id;
        content["admired"] = std::move(seats);
        content["saved_at"] = saved_at;
        auto request = desk_request("POST", authority.base_url, "/memory/typed/sales-panel", bearer, runtime::call_wire::kReplyCap);
        // The id goes out in the content and as the key; a retry of the same answer has to reuse
        // it, or the runtime sees a different save.
        request.set_header("Idempotency-Key", save_id);
        request.json_body(Json{{"content", std::move(content)}});
        auto sent = request.send();
        if (!sent) {
          const auto* reply = sent.error().reply();
          if (reply == nullptr) return std::unexpected(panel_error("panel_offline"));
          // The runtime's own refusal of the content gets the same code as the local checks, so
          // the interface handles both alike.
          if (reply->status == 422) return std::unexpected(panel_error("panel_invalid"));
          return std::unexpected(status_refusal(*reply));
        }
        if ((sent->status != 200 && sent->status != 201) || sent->body_cut)
          return std::unexpected(panel_error("panel_unavailable"));
        // A good status alone is not enough: the reply must also be an object of the panel type
        // before the save is reported as done.
        auto body = strict_object(sent->body);
        if (!body || !typed_panel(*body)) return std::unexpected(panel_error("panel_unavailable"));
        return Done{};
      });
}

}  // namespace velmoria::commands::crm
