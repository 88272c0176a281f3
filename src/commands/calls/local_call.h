// The local call processor's two commands: the interface polls `local_call_cycle` for the active
// workspace and shows what the cycle ended on; `local_call_close` retires the processor. Here too
// the processor's model call on the member's own Claude subscription and its two hold probes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "core/record.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/call_consumer/consumer_state.h"

namespace velmoria::commands {

struct CallCycleView {
  calls::CallCycleState state = calls::CallCycleState::Waiting;
  std::optional<calls::CallMaxCause> max_cause;
  VELMORIA_RECORD(CallCycleView, " What one cycle of the member's call processor ended on.")
  static constexpr auto fields() {
    return std::tuple{field("state", &CallCycleView::state, " What the cycle ended on."),
                      field("max_cause", &CallCycleView::max_cause,
                            " Why the member's own Claude Max could not run a unit, when that stopped the cycle.")};
  }
  bool operator==(const CallCycleView&) const = default;
};

// The processor's model call: SCAN on "haiku", the rest on "sonnet", through the Claude route,
// which drives the unit's attempt.
decltype(calls::Io::model) call_unit_model(const AppHandle& app, const std::string& tenant,
                                           std::shared_ptr<std::atomic<bool>> stop);
// Where a router failure leaves the processor.
calls::Failure model_failure(const IpcError& error);

// The linked Claude accounts granted to the workspace, or none when they cannot be read.
std::optional<std::vector<accounts::CliAccount>> granted_accounts(const Context& context, const std::string& tenant);
// True unless every granted account (or, with none granted, the default login) needs a new sign-in.
bool resign_in_done(const std::optional<std::vector<accounts::CliAccount>>& granted,
                    const accounts::HealthStore& health);

calls::CycleServices production_cycle_services(const AppHandle& app);

Async<Expected<CallCycleView, IpcError>> local_call_cycle(AppHandle& app, std::string tenant_id, std::string owner_id);
// The same cycle with the model call and probes given (the command passes the production ones).
Async<Expected<CallCycleView, IpcError>> local_call_cycle_with(AppHandle& app, std::string tenant_id,
                                                               std::string owner_id, calls::CycleServices services);
Async<Expected<std::monostate, IpcError>> local_call_close(AppHandle& app, std::string owner_id, bool drain);

void declare_local_call_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {

template <>
struct EnumTraits<calls::CallCycleState> {
  using E = calls::CallCycleState;
  static constexpr std::string_view name = "CallCycleState";
  static constexpr std::string_view docs = " What one cycle of the call loop ended on, for the renderer.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<E>{E::Waiting, "WAITING", " Nothing is wrong: calls were read, processed, or are queued behind a budget."}, EnumVariant<E>{E::Busy, "BUSY", " A previous cycle for this workspace is still finishing."},
                                       EnumVariant<E>{E::Closed, "CLOSED", " The member's identity or membership in this workspace is gone."},
                                       EnumVariant<E>{E::Unavailable, "UNAVAILABLE", " The loop could not continue; `max_cause` says why when it was the member's Max."},
                                       EnumVariant<E>{E::UpdateRequired, "UPDATE_REQUIRED", " The runtime expects other prompts than this build ships, so no unit is run until the application\n"
                                                       " is updated."}};
};

template <>
struct EnumTraits<calls::CallMaxCause> {
  using E = calls::CallMaxCause;
  static constexpr std::string_view name = "CallMaxCause";
  static constexpr std::string_view docs =
      " Why the member's own Claude Max could not run a unit.\n"
      " A closed set: the interface writes the words and points at the action; no provider text\n"
      " crosses the command boundary.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<E>{E::NotLinked, "NOT_LINKED", " The `claude` CLI is not on this computer."},
      EnumVariant<E>{E::NeedsReauth, "NEEDS_REAUTH", " A linked account's sign-in has expired."},
      EnumVariant<E>{E::Capped, "CAPPED", " Every account the workspace may use is at its usage limit."}};
};

}  // namespace velmoria
