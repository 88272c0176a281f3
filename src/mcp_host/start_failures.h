// Why each stored server's last start failed, kept while the application runs: the stored row
// says nothing of it, and a server that could not start (added, retried or started again at
// launch) must still say why when its list is read later. A start that succeeds, or the server's
// removal, forgets it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/ipc_error.h"
#include "mcp_host/host.h"

namespace velmoria::mcp_host {

class StartFailures {
 public:
  // A failed start keeps its display text; a successful one forgets the last failure.
  void note(const std::string& name, const Expected<McpHandle, IpcError>& start);
  // A start that was refused before anything ran (the team's policy).
  void note_refusal(const std::string& name, const IpcError& refusal);
  void forget(const std::string& name);
  std::optional<std::string> last(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> by_name_;
};

// The process's one memory, shared by every command and the start-up re-spawn.
std::shared_ptr<StartFailures> process_start_failures();

}  // namespace velmoria::mcp_host
