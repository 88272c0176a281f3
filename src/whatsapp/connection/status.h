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
        field("available", &S::available, " A bridge build exists for this kind of computer."),
        field("enabled", &S::enabled, " The member connected WhatsApp and has not disconnected since."),
        field("bridge", &S::bridge, " The state of the bridge process."),
        field("tools", &S::tools, " Whether the WhatsApp tools are ready for sessions."),
        field("link", &S::link,
              " The link to the member's phone as the bridge reports it (\"unauthenticated\", \"qr_pending\",\n"
              " \"pairing_pending\", \"paired\", \"logged_out\" or \"timed_out\"); null while the bridge is not up."),
        field("connected", &S::connected, " The WhatsApp socket is up, so new messages arrive."),
        field("down_seconds", &S::down_seconds, " How long the socket has been down, while it is down."),
        field("qr_svg", &S::qr_svg, " The QR code to scan, drawn as SVG, while one is live."),
        field("qr_expires_in", &S::qr_expires_in, " Seconds until that code expires, for the card's countdown."),
        field("chats", &S::chats, " The chats brought onto this computer so far, counting up to 200."),
        field("sends_today", &S::sends_today, " Messages sent through the link today."),
        field("daily_send_limit", &S::daily_send_limit, " The most messages that may be sent in one day."),
        field("tools_servers", &S::tools_servers,
              " The tools' server in each workspace; sessions get the WhatsApp tools once a teammate is\n"
              " granted that server there.")};
  }
};

// The status body (blocking). `available` says whether a release is pinned here. A saved record that
// could not be read is its sentence (the shell kind), not a connection shown as off.
Expected<WhatsAppStatus, IpcError> status_work(Connection& connection, const Services& services, const std::filesystem::path& app_data,
                           bool available);

// The pairing body: the code the member types on the phone, or one of the pairing codes.
Expected<std::string, IpcError> pair_phone_work(const Services& services, const std::string& phone_number);

}  // namespace velmoria::whatsapp
