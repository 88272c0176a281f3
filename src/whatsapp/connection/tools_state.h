// The state of the WhatsApp tools server as the interface sees it, and the one slot that holds it
// with its generation: a disconnect raises the generation, so a start still in flight loses.
#pragma once

#include <cstdint>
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

  WhatsAppTools copy() {
    std::lock_guard lock(mutex);
    return state;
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
