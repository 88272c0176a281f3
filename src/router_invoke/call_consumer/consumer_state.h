// The one live call processor of this back end, and the cycle that reuses or replaces it. The
// interface polls a cycle for the active workspace under an owner id of its own; a record whose
// member, session, owner or workspace no longer match is stopped or drained and replaced once idle.
// No lock is held while a cycle runs: a second caller sets a flag or answers BUSY.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "router_invoke/call_consumer/processor.h"

namespace velmoria::calls {

// The record of the live processor.
struct LiveProcessor {
  std::mutex mutex;  // held by the running cycle, only ever try-locked by others
  bool poisoned = false;  // a cycle ended by an exception; the record is never used again
  std::unique_ptr<Processor> processor;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> drain = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<AuthoritySlot> slot = std::make_shared<AuthoritySlot>();
  std::string owner;
  std::string tenant;
  std::string slug;
  std::string subject;
};

class CallConsumerState {
 public:
  static constexpr std::string_view state_name = "CallConsumerState";
  std::mutex mutex;
  std::shared_ptr<LiveProcessor> live;
};

// Sets the drain or stop flag of the live processor (of `owner` when given) and drops it when idle.
void retire_matching(CallConsumerState& state, const std::optional<std::string>& owner, bool drain);

// What the cycle needs from outside this folder: the model call, the two hold probes and the
// application data folder.
struct CycleServices {
  std::function<decltype(Io::model)(const std::string& tenant, std::shared_ptr<std::atomic<bool>> stop)> model;
  std::function<ResignInProbe(const std::string& tenant)> resign_in;
  std::function<GrantedProbe(const std::string& tenant)> granted;
  std::function<std::optional<std::filesystem::path>()> app_data;
};

// "call_processing_unavailable".
IpcError cycle_unavailable();
// Simple, hyphenated, braced or URN text.
bool uuid_text(std::string_view text);
// The discovery file's name stem for a member of a workspace.
std::optional<std::string> processor_key(std::string_view tenant, std::string_view subject);

// Blocking: one cycle of the member's processor.
Expected<CycleAnswer, IpcError> run_local_cycle(AppHandle& app, CallConsumerState& state, const CycleServices& services,
                                                const std::string& tenant, const std::string& owner);

}  // namespace velmoria::calls
