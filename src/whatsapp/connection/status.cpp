#include "whatsapp/connection/status.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "core/io_sentence.h"
#include "core/log.h"
#include "whatsapp/connection/qr_svg.h"

namespace velmoria::whatsapp {

namespace {

// A JSON integer of zero or more, as unsigned 64 bits; floats, negatives and texts are absent.
std::optional<std::uint64_t> non_negative(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A JSON integer that fits in signed 64 bits.
std::optional<std::int64_t> signed_integer(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

std::uint32_t low_32(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xffffffffu); }

std::uint32_t capped_32(std::uint64_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(value);
}

// Seconds since 1970 in whole seconds; 0 for a clock that reads earlier.
std::int64_t unix_seconds(const Context& context) {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(context.now().time_since_epoch()).count();
  return since < 0 ? 0 : static_cast<std::int64_t>(since);
}

std::uint32_t expires_in(std::int64_t expires_at, std::int64_t now) {
  const __int128 left = static_cast<__int128>(expires_at) - static_cast<__int128>(now);
  if (left < 0) return 0;
  if (left > kQrLongestExpiry) return kQrLongestExpiry;
  return static_cast<std::uint32_t>(left);
}

// While the bridge reports a lapsed login, ask it for a fresh one at most every 15 seconds.
void nudge(Connection& connection, const Services& services, std::uint16_t port, const std::optional<std::string>& link) {
  const bool lapsed = link && (*link == "timed_out" || *link == "unauthenticated");
  const auto now = services.ctx().clock().steady_now();
  {
    std::lock_guard timer(connection.timer_mutex);
    if (!lapsed) {
      connection.timed_out_since.reset();
      return;
    }
    if (!connection.timed_out_since) {
      connection.timed_out_since = now;
      return;
    }
    if (now - *connection.timed_out_since < kRepairNudgeEvery) return;
    connection.timed_out_since = now;
  }
  (void)services.post(port, "/api/auth/reconnect", Json(nullptr));
}

// The first paired phone of a switching-on is recorded once; later polls do not write.
void record_link(Connection& connection, const Paths& paths) {
  auto saved = load(paths.root);
  if (!saved.enabled || saved.linked) return;
  std::lock_guard lifecycle(connection.lifecycle);
  saved = load(paths.root);
  if (!saved.enabled || saved.linked) return;
  saved.linked = true;
  if (auto written = save(paths.root, saved); !written)
    log_line("[whatsapp] could not record the link: {}", written.error().display());
}

}  // namespace

Expected<WhatsAppStatus, IpcError> status_work(Connection& connection, const Services& services,
                                               const std::filesystem::path& app_data, bool available) {
  const auto paths = Paths::under(app_data);
  WhatsAppStatus status;
  status.available = available;
  auto saved = read_saved(paths.root);
  if (!saved) return std::unexpected(IpcError::shell(logged_io_sentence(saved.error())));
  status.enabled = saved->enabled;

  status.bridge = services.phase();
  if ((status.bridge.kind == PhaseKind::Stopped || status.bridge.kind == PhaseKind::Failed) &&
      connection.preparing.load())
    status.bridge = BridgePhase::starting();
  status.tools = connection.tools.copy();

  if (saved->enabled && saved->tenant_id) {
    for (const auto& server : services.registered())
      if (server.name == kToolsServerName) {
        status.tools_servers.push_back({*saved->tenant_id, server.name, capped_32(server.tools.size())});
        break;
      }
  }

  auto port = services.port();
  if (!port) return status;
  auto reply = services.get(*port, "/api/status");
  if (!reply) return status;

  const Json& answer = *reply;
  status.link = text_member(answer, "auth_state");
  status.connected = answer.is_object() && answer.contains("connected") && answer["connected"] == Json(true);
  if (auto down = non_negative(answer, "disconnected_seconds")) status.down_seconds = capped_32(*down);
  if (auto sends = non_negative(answer, "sends_today")) status.sends_today = low_32(*sends);

  if (status.link == "qr_pending") {
    if (auto qr = services.get(*port, "/api/auth/qr")) {
      if (auto code = text_member(*qr, "qr_code")) status.qr_svg = qr_svg(*code).value_or("");
      if (auto at = signed_integer(*qr, "expires_at")) status.qr_expires_in = expires_in(*at, unix_seconds(services.ctx()));
    }
  }

  nudge(connection, services, *port, status.link);

  if (status.link == "paired") {
    record_link(connection, paths);
    auto path = "/api/chats?limit=" + std::to_string(kChatsAskedFor);
    if (auto chats = services.get(*port, path))
      if (auto count = non_negative(*chats, "count")) status.chats = low_32(*count);
  }
  return status;
}

Expected<std::string, IpcError> pair_phone_work(const Services& services, const std::string& phone_number) {
  auto port = services.port();
  if (!port) return std::unexpected(IpcError::runtime("whatsapp:still_starting"));
  auto reply = services.post(*port, "/api/auth/pair-phone", Json{{"phone_number", phone_number}});
  if (reply) {
    if (auto formatted = text_member(*reply, "formatted")) return *formatted;
    if (auto code = text_member(*reply, "pairing_code")) return *code;
    return std::unexpected(IpcError::runtime("whatsapp:no_code"));
  }
  if (reply.error().body)
    if (auto error = text_member(*reply.error().body, "error"))
      return std::unexpected(IpcError::runtime(*error == "pairing_code_unavailable" ? "whatsapp:pairing_unavailable"
                                                                                   : "whatsapp:bad_phone"));
  return std::unexpected(IpcError::runtime("whatsapp:unreachable"));
}

}  // namespace velmoria::whatsapp
