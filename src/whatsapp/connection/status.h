// What the WhatsApp card and Settings show, read fresh at every poll, and the pairing of a phone by
// number. The status also keeps the link alive: it asks the bridge for a fresh login every 15
// seconds while the bridge reports a lapsed one, and records the first paired phone.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "whatsapp/connection/lifecycle.h"

namespace velmoria::whatsapp {

inline constexpr std::chrono::seconds kRepairNudgeEvery{15};
inline constexpr std::uint32_t kChatsAskedFor = 200;
inline constexpr std::uint32_t kQrLongestExpiry = 120;

struct WhatsAppToolsServer {
  std::string tenant_id;
  std::string name;
  std::uint32_t tools = 0;
  VELMORIA_RECORD(WhatsAppToolsServer, " One tools server that a teammate's tool grant can name (as \"mcp:\" and the name).")
  static constexpr auto fields() {
    using S = WhatsAppToolsServer;
    return std::tuple{field("tenant_id", &S::tenant_id, " The workspace WhatsApp is switched on for."),
                      field("name", &S::name, " The tool server's name."),
                      field("tools", &S::tools, " How many tools the server offers.")};
  }
};

struct WhatsAppStatus {
  bool available = true;
  bool enabled = false;
  BridgePhase bridge;
  WhatsAppTools tools;
  std::optional<std::string> link;
  bool connected = false;
  std::optional<std::uint32_t> down_seconds;
  std::optional<std::string> qr_svg;
  std::optional<std::uint32_t> qr_expires_in;
  std::optional<std::uint32_t> chats;
  std::optional<std::uint32_t> sends_today;
  std::uint32_t daily_send_limit = kDailySendLimit;
  std::vector<WhatsAppToolsServer> tools_servers;
  VELMORIA_RECORD(WhatsAppStatus, "")
  static constexpr auto fields() {
    using S = WhatsAppStatus;
    return std::tuple{
        field("available", &S::available),
        field("enabled", &S::enabled),
        field("bridge", &S::bridge),
        field("tools", &S::tools),
        field("link", &S::link),
        field("connected", &S::connected),
        field("down_seconds", &S::down_seconds),
        field("qr_svg", &S::qr_svg),
        field("qr_expires_in", &S::qr_expires_in),
        field("chats", &S::chats),
        field("sends_today", &S::sends_today),
        field("daily_send_limit", &S::daily_send_limit),
        field("tools_servers", &S::tools_servers)};
  }
};

// The status body (blocking; it never fails). `available` says whether a release is pinned here.
WhatsAppStatus status_work(Connection& connection, const Services& services, const std::filesystem::path& app_data,
                           bool available);

// The pairing body: the code the member types on the phone, or one of the pairing codes.
Expected<std::string, IpcError> pair_phone_work(const Services& services, const std::string& phone_number);

}  // namespace velmoria::whatsapp
