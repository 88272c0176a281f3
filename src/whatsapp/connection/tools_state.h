// The state of the WhatsApp tools server as the interface sees it, and the one slot that holds it
// with its generation: a disconnect raises the generation, so a start still in flight loses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/json.h"
#include "core/record.h"
#include "schema/schema_type.h"

namespace velmoria::whatsapp {

struct WhatsAppTools {
  enum class Kind { off, starting, ready, failed };
  Kind kind = Kind::off;
  std::string reason;  // only for failed
  static WhatsAppTools failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
  bool operator==(const WhatsAppTools&) const = default;
};

inline constexpr std::string_view kToolsFailed = "whatsapp:tools_failed";

struct ToolsSlot {
  std::mutex mutex;
  WhatsAppTools state;
  std::uint64_t generation = 0;
  std::condition_variable changed;  // signalled after every change of `state`

  WhatsAppTools copy() {
    std::lock_guard lock(mutex);
    return state;
  }
  // Sets the state; the caller holds `mutex`.
  void set(WhatsAppTools next) {
    state = std::move(next);
    changed.notify_all();
  }
  // Waits until `done` holds for the state or `limit` has passed; answers whether it held.
  bool wait_until(const std::function<bool(const WhatsAppTools&)>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done(state); });
  }
};

}  // namespace velmoria::whatsapp

namespace velmoria {

template <>
struct JsonCodec<whatsapp::WhatsAppTools> {
  static JsonResult<whatsapp::WhatsAppTools> read(const Json& j);
  static Json write(const whatsapp::WhatsAppTools& v);
};

}  // namespace velmoria

namespace velmoria::schema {

template <>
struct SchemaType<whatsapp::WhatsAppTools> {
  static TypeDescription describe(TypeRegistry& registry);
};

}  // namespace velmoria::schema
