/*
 * Connects the agent loop to the model router and to the audit log. A model turn copies the run's
 * settings, adds the two texts and blocks on the route. An audit record is masked and made into a
 * row on the caller's thread, then queued for a single writer thread that takes all waiting rows
 * as one batch. The caller blocks on a future for its row's result unless the record is
 * deferrable. The queue has its own mutex, apart from the one guarding the run policy.
 */
#include "agent/loop/adapters.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <future>

#include "audit/audit_store.h"
#include "core/text/redact.h"
#include "core/text/sha256.h"
#include "core/text/utf8.h"

namespace velmoria::agent {

namespace {

constexpr std::size_t kInputStringLimit = 1024;

std::string_view decision_name(GateDecision decision) {
  switch (decision) {
    case GateDecision::allow: return "Allow";
    case GateDecision::deny: return "Deny";
    case GateDecision::needs_consent: return "NeedsConsent";
  }
  // A value outside the enum is recorded as a denial.
  return "Deny";
}

// Nothing when the redaction rules are unavailable: then no text is kept at all.
std::optional<std::string> safe_string(std::string_view value, text::TextSyntax syntax) {
  // Size is tested before the redactor is fetched, so a 1025-byte value becomes its length and
  // hash even when no redactor is available, while one of 1024 bytes goes to redaction.
  if (value.size() > kInputStringLimit)
    return fmt::format("[{} bytes, sha256 {}]", value.size(), text::sha256_hex(value));
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::nullopt;
  return redactor->redact(value, syntax);
}

// The syntax applies only to a string passed in directly; items inside arrays and objects are read
// as unknown. Numbers, booleans and null pass through unchanged, and so do object keys.
Json safe_value(const Json& value, text::TextSyntax syntax = text::TextSyntax::unknown) {
  if (value.is_string()) {
    auto safe = safe_string(value.get_ref<const std::string&>(), syntax);
    return safe ? Json(*safe) : Json("[redacted]");
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(safe_value(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = safe_value(item);
    return out;
  }
  return value;
}

// A bash call's command (our tool's "cmd", an engine's "command") is a shell's line: the shell
// ends each value it holds.
Json safe_input(const Json& input, std::string_view tool) {
  if (tool != "bash" || !input.is_object()) return safe_value(input);
  Json out = Json::object();
  for (const auto& [key, item] : input.items())
    out[key] = safe_value(item, key == "cmd" || key == "command" ? text::TextSyntax::shell_command : text::TextSyntax::unknown);
  return out;
}

}  // namespace

RouterModelDriver::Route RouterModelDriver::routed(const router_invoke::RouteServices& services,
                                                   router_invoke::RunAuthorizer authorizer) {
  // The services are held by reference and must outlive the returned route; the authorizer is
  // owned by it.
  return [&services, authorizer = std::move(authorizer)](const router_invoke::RouterInvokeRequest& request) {
    return router_invoke::route_text_authorized(services, request, authorizer);
  };
}

Expected<ModelReply, std::string> RouterModelDriver::complete(std::string_view system, std::string_view user) {
  router_invoke::RouterInvokeRequest request = settings_;
  request.system = std::string(system);
  request.user = std::string(user);
  auto response = route_(request);
  if (!response) return std::unexpected(response.error().without_kind_prefix());
  return ModelReply{std::move(response->text), std::move(response->model_used), std::move(response->provider),
                    response->used_fallback, std::move(response->finish_reason)};
}

std::optional<std::uint64_t> RouterModelDriver::context_budget_tokens() const {
  const auto& model = settings_.model_override;
  // Only these exact names get the large budget; another name, or no override, gets the smaller
  // one.
  if (model && (*model == "opus" || *model == "haiku" || *model == "sonnet")) return kLargeContextBudget;
  return kContextBudget;
}

std::string audit_safe_input(std::string_view input_text, std::string_view tool) {
  const std::string repaired = text::repair_utf8(input_text);
  auto parsed = parse_json(repaired);
  // Text that does not parse is masked as one JSON string, and masking a string yields a string,
  // so get() finds the type it needs.
  if (!parsed) return safe_value(Json(repaired)).get<std::string>();
  return dump_json(safe_input(*parsed, tool)).value_or("{}");
}

struct AuditLogger::Row {
  std::string tool;
  std::string source;
  Json payload;
  bool confirmed = false;
  // Set for a caller that waits for the result.
  std::shared_ptr<std::promise<Expected<void, std::string>>> result;
};

// State shared by the callers and the writer, guarded by its mutex. The one condition variable
// signals both ways: new rows or closing to the writer, finished batches to flush(). in_flight
// counts rows taken off the deque but not yet answered.
struct AuditLogger::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Row> rows;
  std::size_t in_flight = 0;
  bool closing = false;
};

AuditLogger::AuditLogger(Context context)
    : AuditLogger(WriteRows([context = std::move(context)](std::span<Row> rows) {
        std::vector<audit::ActionRow> batch;
        batch.reserve(rows.size());
        // Source and payload are moved out, but tool and result stay in the row because the writer
        // needs them after the write.
        for (Row& row : rows)
          batch.push_back({audit::ActionType::AgentToolCall, std::move(row.source), std::move(row.payload), row.confirmed});
        std::vector<Expected<void, std::string>> results;
        results.reserve(rows.size());
        for (auto& written : audit::log_actions(context, batch)) {
          if (written) results.emplace_back();
          else results.emplace_back(std::unexpected(written.error().display()));
        }
        return results;
      })) {}

AuditLogger::AuditLogger(Write write)
    : AuditLogger(WriteRows([write = std::move(write)](std::span<Row> rows) {
        std::vector<Expected<void, std::string>> results;
        results.reserve(rows.size());
        // A failed row does not stop the ones after it; each gets its own result.
        for (Row& row : rows)
          results.push_back(write(audit::ActionType::AgentToolCall, std::move(row.source), row.payload, row.confirmed));
        return results;
      })) {}

// The thread captures the queue pointer and the write function, not this logger.
AuditLogger::AuditLogger(WriteRows write) : queue_(std::make_shared<Queue>()) {
  writer_ = std::thread([queue = queue_, write = std::move(write)] {
    std::vector<Row> rows;
    std::unique_lock lock(queue->mutex);
    for (;;) {
      queue->changed.wait(lock, [&] { return queue->closing || !queue->rows.empty(); });
      // Closing alone does not end the thread: rows still queued are written first, and it returns
      // only once the deque is empty.
      if (queue->rows.empty()) return;  // closing, nothing left
      // Every row waiting by now, in the order logged.
      rows.assign(std::make_move_iterator(queue->rows.begin()), std::make_move_iterator(queue->rows.end()));
      queue->rows.clear();
      // Raised under the same lock that empties the deque, so flush() cannot see an empty queue
      // while this batch is still being written.
      queue->in_flight += rows.size();
      // Writing without the lock lets callers go on queueing; their rows form the next batch.
      lock.unlock();
      // The result must hold one entry per row, in row order, since it is indexed by row below.
      const auto written = write(rows);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (written[i]) {
          if (row.result) row.result->set_value({});
          continue;
        }
        auto error = fmt::format("audit log_action failed for {}: {}", row.tool, written[i].error());
        if (row.result) row.result->set_value(std::unexpected(std::move(error)));
        else log_read_only_failure(row.tool, error);
      }
      const std::size_t done = rows.size();
      rows.clear();
      lock.lock();
      queue->in_flight -= done;
      queue->changed.notify_all();
    }
  });
}

// Setting the flag under the mutex keeps the writer from missing the wake-up between its test and
// its wait. The join lasts until the queue is drained.
AuditLogger::~AuditLogger() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closing = true;
  }
  queue_->changed.notify_all();
  writer_.join();
}

// Rows that other threads add during the wait are waited for as well.
void AuditLogger::flush() {
  std::unique_lock lock(queue_->mutex);
  queue_->changed.wait(lock, [&] { return queue_->rows.empty() && queue_->in_flight == 0; });
}

void AuditLogger::set_run_policy(const AgentPolicy& policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

// Copies the policy under the lock and builds the JSON without it. Absent values become null, so a
// row has the same seven keys whatever the record holds.
Json AuditLogger::payload(const ActionRecord& record) const {
  std::optional<AgentPolicy> policy;
  {
    std::lock_guard lock(mutex_);
    policy = policy_;
  }
  Json out = Json::object();
  out["decision"] = decision_name(record.decision);
  out["input"] = audit_safe_input(record.input, record.tool);
  out["ok"] = record.ok ? Json(*record.ok) : Json(nullptr);
  out["policy"] = policy ? write_json(*policy) : Json(nullptr);
  out["reason"] = record.reason ? Json(*record.reason) : Json(nullptr);
  out["tool"] = record.tool;
  out["trust_class"] = record.trust_class ? Json(std::string(hard_block_name(*record.trust_class))) : Json(nullptr);
  return out;
}

Expected<void, std::string> AuditLogger::log(const ActionRecord& record) {
  // Confirmed only when the member allowed this very call (or its key for the run) on a card.
  const bool confirmed = record.decision == GateDecision::allow && record.user_confirmed;
  Row row{record.tool, fmt::format("agent_run:{}", record.tool), payload(record), confirmed, nullptr};
  std::future<Expected<void, std::string>> result;
  if (!record.deferrable) {
    row.result = std::make_shared<std::promise<Expected<void, std::string>>>();
    // The future is taken before the row is moved into the queue, as the writer may own the row
    // from then on.
    result = row.result->get_future();
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->rows.push_back(std::move(row));
  }
  // Waking one waiter could pick a thread in flush() and leave the writer asleep, as both wait on
  // this variable.
  queue_->changed.notify_all();
  // A deferrable row has no future, so success here means queued, not written.
  if (!result.valid()) return {};
  return result.get();
}

}  // namespace velmoria::agent
