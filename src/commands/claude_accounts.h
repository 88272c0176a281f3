// The Connect panel's Claude section: whether the `claude` program can be found. Finding it walks
// the effective PATH (which may start the member's login shell), so both bodies run on a blocking
// worker.
#pragma once

#include <string>

#include "core/context.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct ClaudeCliStatus {
  bool installed = false;
  std::string install_url;

  VELMORIA_RECORD(ClaudeCliStatus,
                  " Lightweight status returned by `claude_cli_status` — tells the frontend\n"
                  " whether the CLI is present WITHOUT spawning it. Used by both the Claude Max\n"
                  " accounts panel and the onboarding router to gate the \"Link account\" flow.")
  static constexpr auto fields() {
    return std::tuple{
        field("installed", &ClaudeCliStatus::installed, " `true` when a `claude` binary is found on the effective PATH."),
        field("install_url", &ClaudeCliStatus::install_url,
              " The official install page. Always present — shown as a link or\n"
              " copy-able URL regardless of `installed`, so users who just installed can\n"
              " verify they came from the right source."),
    };
  }
  bool operator==(const ClaudeCliStatus&) const = default;
};

// Presence only: no program is started.
ClaudeCliStatus claude_cli_status_blocking(const Context& context);

Async<Expected<ClaudeCliStatus, IpcError>> claude_cli_status();
Async<Expected<ClaudeCliStatus, IpcError>> refresh_cli_status();

void declare_claude_account_commands(CommandTable& table);

}  // namespace velmoria::commands
