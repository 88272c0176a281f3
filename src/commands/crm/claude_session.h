// The member's own `claude` program as a headless connector session: started on the linked account
// granted to the workspace, confined to a private folder and a short list of environment
// variables, spoken to over its streaming control protocol one request at a time. Connector tools
// (the seller's Gmail) are called through it; nothing of the mail passes through the runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace velmoria::commands::crm {

struct ConnectorError {
  enum class Kind : std::uint8_t { NotSignedIn, NotGranted, Unavailable, Refused };
  Kind kind = Kind::Unavailable;
  std::string message;  // Unavailable and Refused only

  static ConnectorError not_signed_in() { return {Kind::NotSignedIn, {}}; }
  static ConnectorError not_granted() { return {Kind::NotGranted, {}}; }
  static ConnectorError unavailable(std::string m) { return {Kind::Unavailable, std::move(m)}; }
  static ConnectorError refused(std::string m) { return {Kind::Refused, std::move(m)}; }
  bool operator==(const ConnectorError&) const = default;
};

inline constexpr std::chrono::seconds kAnswerLimit{45};
inline constexpr std::chrono::seconds kTeardownLimit{2};
// A line of the program's output past this ends the reader: no answer we read is that large.
inline constexpr std::size_t kLineLimit = 32 * 1024 * 1024;
inline constexpr std::string_view kToolForProgram = "mcp_call_result_not_for_model_v1";

class ConnectorSession {
 public:
  virtual ~ConnectorSession() = default;
  virtual Expected<std::vector<Json>, ConnectorError> servers() = 0;
  virtual Expected<Json, ConnectorError> call(std::string_view tool, Json arguments) = 0;
};

class Connectors {
 public:
  virtual ~Connectors() = default;
  virtual Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open() const = 0;
};

class AccountConnectors final : public Connectors {
 public:
  AccountConnectors(const Context& context, std::string workspace_id, std::optional<std::string> preferred_account)
      : context_(context), workspace_id_(std::move(workspace_id)), preferred_(std::move(preferred_account)) {}
  Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open() const override;
  const std::optional<std::string>& preferred_account() const { return preferred_; }
  std::string_view workspace_id() const { return workspace_id_; }

 private:
  const Context& context_;
  std::string workspace_id_;
  std::optional<std::string> preferred_;
};

// The session's program and arguments, and what of the application's environment it is given.
std::vector<std::string> session_command(std::string_view program);
std::vector<std::string> session_environment(const Environment& env, const std::optional<std::filesystem::path>& config_dir);

// Starts `program` as a session in a fresh private folder and performs the handshake; the answer
// deadline is read on `clock`. The open of AccountConnectors after it found the program and the account.
Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open_session(
    const Context& context, const std::string& program, const std::optional<std::filesystem::path>& config_dir,
    std::chrono::milliseconds answer_limit = kAnswerLimit);

// One line of the program's output as a message: the JSON value, or nothing for a line that is
// not JSON (banners, blank lines).
std::optional<Json> session_message(std::string_view line);

// A connector tool's result as the caller reads it: the structured object, else the JSON of its
// joined text items.
Expected<Json, ConnectorError> tool_result(const Json& answer);

}  // namespace velmoria::commands::crm
