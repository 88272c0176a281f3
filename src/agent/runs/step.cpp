/*
 * Turns steps into JSON and hands them to the sinks. `step_wire` visits the variant, writes the
 * kind's tag and then walks its `fields()` list; `step_value` rebuilds that result with sorted
 * keys, and `step_payload` adds the run id for both the event text and `EventSink`.
 * `CollectingSink` makes no JSON: it stores copies of the steps under a mutex.
 */
#include "agent/runs/step.h"

#include <algorithm>

#include "ipc/app_handle.h"

namespace velmoria::agent {

namespace {

template <class T>
void write_fields(Json& out, const T& value) {
  // The comma fold runs left to right, so keys are assigned in the order `fields()` lists them.
  std::apply([&](const auto&... f) { ((out[std::string(f.name)] = write_json(value.*(f.member))), ...); },
             T::fields());
}

Json sorted(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sorted(element));
    return out;
  }
  if (!value.is_object()) return value;
  // Holds views and pointers into `value`, so only the keys and pointers are moved about while
  // sorting. Keys compare byte by byte: "Z" comes before "a".
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::object();
  for (const auto& [key, member] : members) out[std::string(key)] = sorted(*member);
  return out;
}

}  // namespace

std::string_view step_type(const AgentStep& step) {
  return std::visit([](const auto& s) { return std::decay_t<decltype(s)>::kType; }, step);
}

Json step_wire(const AgentStep& step) {
  return std::visit(
      [](const auto& s) {
        Json out = Json::object();
        out["type"] = std::string(std::decay_t<decltype(s)>::kType);
        write_fields(out, s);
        return out;
      },
      step);
}

Json step_value(const AgentStep& step) { return sorted(step_wire(step)); }

namespace {
Json step_payload(std::string_view run_id, const AgentStep& step) {
  Json payload = Json::object();
  payload["run_id"] = std::string(run_id);
  payload["step"] = step_wire(step);
  return payload;
}
}  // namespace

Expected<std::string, JsonReadError> step_event_text(std::string_view run_id, const AgentStep& step) {
  return dump_json(step_payload(run_id, step));
}

void EventSink::emit(const AgentStep& step) {
  // A step that cannot be built or delivered is gone; the run goes on.
  try {
    app_.emit(kStepEvent, step_payload(run_id_, step));
  } catch (...) {
  }
}

void CollectingSink::emit(const AgentStep& step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(step);
}

std::vector<AgentStep> CollectingSink::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

}  // namespace velmoria::agent
