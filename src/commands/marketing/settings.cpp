// Brand voice and marketing configuration: read and save, with no check of their fields (the
// runtime validates and defaults them) and no audit row.
#include <fmt/format.h>

#include "commands/marketing/marketing_command.h"
#include "commands/marketing/marketing_commands.h"
#include "commands/marketing/marketing_readers.h"

namespace velmoria::commands::marketing {

namespace {

// The profile setting's reply reading, shared by the brand voice and the marketing configuration;
// `what` words the sentences ("brand voice", "marketing"), `config` names the record's sentences.
struct SettingWords {
  // Both leads end in ": " because read_reply_as puts the reader's message straight after them.
  std::string_view read_lead;        // "malformed brand config read: "
  std::string_view write_lead;       // "malformed brand config write response: "
  std::string_view no_config;        // "brand config save returned no config"
  // Has to read well in two places: after "this workspace's" in the permission sentences, and as
  // the subject of "was not saved".
  std::string_view setup;            // "brand voice setup"
  // Followed directly by "read failed" or "save failed" and the status.
  std::string_view failed;           // "brand config"
};

// Filled by position. All five fields are string views, so two swapped texts would still compile
// and only show up as wrong sentences.
constexpr SettingWords kBrand{"malformed brand config read: ", "malformed brand config write response: ",
                              "brand config save returned no config", "brand voice setup", "brand config"};
constexpr SettingWords kMarketing{"malformed marketing config read: ", "malformed marketing config write response: ",
                                  "marketing config save returned no config", "marketing setup", "marketing config"};

// The pointer to member picks the setting out of its wire record, and both template types are
// deduced from it, so one body serves both settings.
template <class Wire, class T>
Expected<std::optional<T>, IpcError> read_setting(std::uint16_t status, std::string_view body, const SettingWords& w,
                                                  std::optional<T> Wire::*member) {
  // Comes before the 401 branch, so a lapsed sign-in asks for a new one instead of blaming
  // permissions.
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  // A record without the setting is a success with an empty optional: nothing has been configured
  // yet. Only a body that cannot be read as the wire record is an error.
  if (status == 200) return TRY(read_reply_as<Wire>(body, w.read_lead)).*member;
  // Quoted in the sentences below. On the way through marketing_exchange the bearer has already
  // been replaced in any body whose status is not 200.
  const std::string detail = extract_detail(body);
  if (status == 401 || status == 403)
    return std::unexpected(
        IpcError::runtime(fmt::format("you do not have permission to read this workspace's {}: {}", w.setup, detail)));
  // Any other status lands here with its number: a 500 with an empty body reads "brand config read
  // failed (status 500): unavailable".
  return std::unexpected(IpcError::runtime(fmt::format("{} read failed (status {}): {}", w.failed, status, detail)));
}

// Follows read_setting's order of checks, but returns a plain T: a save has to prove itself by
// handing back the stored record.
template <class Wire, class T>
Expected<T, IpcError> write_setting(std::uint16_t status, std::string_view body, const SettingWords& w,
                                    std::optional<T> Wire::*member) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status == 200) {
    auto stored = TRY(read_reply_as<Wire>(body, w.write_lead)).*member;
    // Where a read accepts a missing setting, a save does not, since the caller would have nothing
    // to show as saved.
    if (!stored) return std::unexpected(IpcError::runtime(std::string(w.no_config)));
    return std::move(*stored);
  }
  const std::string detail = extract_detail(body);
  if (status == 401 || status == 403)
    return std::unexpected(
        IpcError::runtime(fmt::format("you do not have permission to change this workspace's {}: {}", w.setup, detail)));
  // The runtime's validation refusal gets its own sentence, without the status, so the detail
  // tells the user which input to correct: "brand voice setup was not saved: ...".
  if (status == 422) return std::unexpected(IpcError::runtime(fmt::format("{} was not saved: {}", w.setup, detail)));
  return std::unexpected(IpcError::runtime(fmt::format("{} save failed (status {}): {}", w.failed, status, detail)));
}

}  // namespace

// This and the three readers below only pair a set of words with a wire member; the two must
// belong to the same setting, and the compiler does not check that.
Expected<std::optional<BrandVoiceConfig>, IpcError> parse_brand_config_read(std::uint16_t status, std::string_view body) {
  return read_setting(status, body, kBrand, &BrandVoiceConfigWire::brand_voice);
}
Expected<BrandVoiceConfig, IpcError> parse_brand_config_write(std::uint16_t status, std::string_view body) {
  return write_setting(status, body, kBrand, &BrandVoiceConfigWire::brand_voice);
}
Expected<std::optional<MarketingConfig>, IpcError> parse_marketing_config_read(std::uint16_t status,
                                                                              std::string_view body) {
  return read_setting(status, body, kMarketing, &MarketingConfigWire::marketing);
}
Expected<MarketingConfig, IpcError> parse_marketing_config_write(std::uint16_t status, std::string_view body) {
  return write_setting(status, body, kMarketing, &MarketingConfigWire::marketing);
}

Async<Expected<std::optional<BrandVoiceConfig>, IpcError>> brand_config_get(std::string tenant_id) {
  // Built in its own statement because the next one moves tenant_id away. The request goes out
  // only after marketing_command has accepted the id as a scope.
  MarketingCall call{"GET", "/admin/brand/config/" + tenant_id, std::nullopt};
  return marketing_command<std::optional<BrandVoiceConfig>>(
      "brand config get", std::move(tenant_id), std::move(call),
      [](const MarketingReply& reply, const std::string&) { return parse_brand_config_read(reply.status, reply.body); });
}

Async<Expected<BrandVoiceConfig, IpcError>> brand_config_set(std::string tenant_id, BrandVoiceConfig config) {
  // The config becomes compact JSON here on the calling task, so the worker carries finished text
  // and never touches the record.
  MarketingCall call{"PUT", "/admin/brand/config/" + tenant_id, write_json(config).dump()};
  return marketing_command<BrandVoiceConfig>(
      "brand config set", std::move(tenant_id), std::move(call),
      [](const MarketingReply& reply, const std::string&) { return parse_brand_config_write(reply.status, reply.body); });
}

// The reader ignores the bearer it is handed, as the other three do, because marketing_exchange
// has already dealt with refusals that quote it.
Async<Expected<std::optional<MarketingConfig>, IpcError>> marketing_config_get(std::string tenant_id) {
  MarketingCall call{"GET", "/admin/marketing/config/" + tenant_id, std::nullopt};
  return marketing_command<std::optional<MarketingConfig>>(
      "marketing config get", std::move(tenant_id), std::move(call), [](const MarketingReply& reply, const std::string&) {
        return parse_marketing_config_read(reply.status, reply.body);
      });
}

Async<Expected<MarketingConfig, IpcError>> marketing_config_set(std::string tenant_id, MarketingConfig config) {
  // The seat keys are the operator's: a workspace's save that carries them, even as read back, is
  // refused by the runtime, so they are never sent (answers still carry them).
  config.seat_requested_at.reset();
  // Both resets must run before write_json below, or the keys would be in the body. `config` is
  // this function's own copy, so the caller's record keeps them.
  config.metricool_brand_id.reset();
  MarketingCall call{"PUT", "/admin/marketing/config/" + tenant_id, write_json(config).dump()};
  return marketing_command<MarketingConfig>(
      "marketing config set", std::move(tenant_id), std::move(call), [](const MarketingReply& reply, const std::string&) {
        return parse_marketing_config_write(reply.status, reply.body);
      });
}

}  // namespace velmoria::commands::marketing
