// What the engine tests share: a sink and an audit log that keep everything, and steps written as
// short texts so a table can say what a run showed.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/engines/native_session.h"
#include "agent/runs/step.h"

namespace velmoria::agent::engines::testing {

class RecordingAudit final : public CallAuditLog {
 public:
  std::optional<std::string> log(const NativeCallRow& row) override {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
    if (fail_) return std::string("disk full");
    return std::nullopt;
  }
  std::vector<NativeCallRow> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  void fail() { fail_ = true; }

 private:
  mutable std::mutex mutex_;
  std::vector<NativeCallRow> rows_;
  bool fail_ = false;
};

// "type" for most steps; "type:detail" where the detail tells steps apart in a table.
inline std::string brief(const AgentStep& step) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        std::string out(S::kType);
        if constexpr (std::is_same_v<S, steps::Thinking> || std::is_same_v<S, steps::Final>) out += ":" + s.text;
        if constexpr (std::is_same_v<S, steps::ToolCall>) out += ":" + s.tool;
        if constexpr (std::is_same_v<S, steps::ToolResult>) out += ":" + s.tool + (s.ok ? ":ok" : ":failed");
        if constexpr (std::is_same_v<S, steps::Error>) out += ":" + s.message;
        if constexpr (std::is_same_v<S, steps::Subagent>)
          out += ":" + std::to_string(s.call) + ":" + s.step.value("type", std::string());
        return out;
      },
      step);
}

inline std::vector<std::string> briefs(const std::vector<AgentStep>& steps) {
  std::vector<std::string> out;
  for (const AgentStep& step : steps) out.push_back(brief(step));
  return out;
}

}  // namespace velmoria::agent::engines::testing
