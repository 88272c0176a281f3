/*
 * Lets the agent change one deal through the shared CrmBackend. `spec` describes the tool to the
 * model, and `run` checks the JSON input, turns `set` into a ChangeMap and hands the write to the
 * backend, which supplies the base URL and bearer. Bad input is refused before the backend is
 * touched, so no request goes out for it.
 */
#include "commands/crm/crm_deal_update_tool.h"

#include <array>
#include <string_view>

#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_update.h"

namespace velmoria::commands::crm {
namespace {

// The same five names stand in `kSetRefused` and in the text of `spec`; change all three together.
constexpr std::array<std::string_view, 5> kToolFields{"stage", "pipeline_status", "next_action", "next_action_by", "close_date"};
constexpr std::string_view kSetRefused =
    "`set` changes one or more of stage, pipeline_status, next_action, next_action_by, close_date";

}  // namespace

agent::ToolSpec CrmDealUpdate::spec() const {
  return agent::ToolSpec{
      "crm_deal_update",
      "Change one deal in this workspace's CRM; the member approves every change before it is saved. Send the deal's `id` "
      "(its slug), the `expected_record_hash` crm_read gave for it, and in `set` only what changes: `stage`, "
      "`pipeline_status`, `next_action`, `next_action_by` or `close_date` (dates YYYY-MM-DD); null clears one. A workspace "
      "with its own statuses moves a deal by `pipeline_status`, one of those exact names, and the stage follows; any other "
      "moves it by `stage`. A deal that changed since it was read is refused: read it again first.",
      R"({"id": "the deal's slug", "expected_record_hash": "from crm_read", "set": {"stage": "Negotiation"}})",
      agent::ToolRisk::Write, true};
}

Expected<std::string, agent::ToolError> CrmDealUpdate::run(const Json& input, const agent::ToolContext&) const {
  const std::string id = TRY(agent::str_field(input, "id"));
  const std::string hash = TRY(agent::str_field(input, "expected_record_hash"));
  auto set = input.find("set");
  if (set == input.end() || !set->is_object()) return std::unexpected(agent::ToolError::bad_input(std::string(kSetRefused)));
  ChangeMap change;
  // One unknown key or one value that is neither text nor null refuses the whole `set`, so a deal
  // is never half changed.
  for (const auto& [key, value] : set->items()) {
    const bool allowed = std::ranges::find(kToolFields, key) != kToolFields.end();
    if (!allowed || !(value.is_string() || value.is_null())) return std::unexpected(agent::ToolError::bad_input(std::string(kSetRefused)));
    // Null stays in the map as an empty optional: {"close_date": null} clears the date, while a
    // key left out is not in the map at all.
    change[key] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
  }
  auto written = backend_->write([&](const std::string& base, const std::string& bearer) -> Expected<std::string, IpcError> {
    auto record_hash = TRY(write_update(base, bearer, "/sales/deals", kDealUpdateSpec, id, hash, change));
    return dump_json(Json{{"id", id}, {"record_hash", record_hash}}).value_or("{}");
  });
  // A failed write comes back as an io error, which keeps it apart from the bad_input refusals
  // above.
  if (!written) return std::unexpected(agent::ToolError::io(written.error().display()));
  return std::move(*written);
}

}  // namespace velmoria::commands::crm
