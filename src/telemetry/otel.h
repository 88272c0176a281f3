// Trace spans for an operator who asks for them: off unless VELMORIA_STUDIO_OTEL_ENABLED is on,
// then written to standard output and/or posted to an OTLP/HTTP collector as OTLP JSON. No span
// attribute may carry conversation content: the banned keys are removed before a span starts.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace velmoria::telemetry::otel {

inline constexpr std::string_view kEnabledVariable = "VELMORIA_STUDIO_OTEL_ENABLED";
inline constexpr std::string_view kConsoleVariable = "VELMORIA_STUDIO_OTEL_CONSOLE";
inline constexpr std::string_view kEndpointVariable = "VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT";
inline constexpr std::string_view kTracerName = "velmoria-studio";

// Compared exactly; the same list guards the usage upload.
inline constexpr std::array<std::string_view, 6> kBannedKeys = {"prompt",        "response",     "messages",
                                                                "system_prompt", "user_message", "bot_message"};

// "1", "on", "yes" or "true" once trimmed of Unicode white space and lower-cased in ASCII; anything
// else (absent, ill-formed UTF-8 included) is off.
bool switch_on(const std::optional<std::string>& value);
bool env_enabled(const Context& context, std::string_view name);

// The last form is an array of strings (for example a span's finish reasons).
using AttributeValue = std::variant<std::string, std::int64_t, double, bool, std::vector<std::string>>;
struct Attribute {
  std::string key;
  AttributeValue value;
  bool operator==(const Attribute&) const = default;
};
using Attributes = std::vector<Attribute>;

// The list without banned keys, the rest in order, in the same storage.
Attributes redact_banned(Attributes attributes);
// True when any object at any depth has a member with a banned key; values are never looked at.
bool contains_banned_attr(const Json& value);

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  bool sampled = false;
  bool valid() const;
};

enum class StatusCode { Unset = 0, Ok = 1, Error = 2 };

// A finished span as exporters see it.
struct SpanData {
  std::string name;
  SpanContext context;
  std::optional<SpanId> parent_span_id;
  std::int64_t start_unix_nanos = 0;
  std::int64_t end_unix_nanos = 0;
  Attributes attributes;
  std::uint32_t dropped_attributes = 0;
  StatusCode status = StatusCode::Unset;
  std::string status_message;
};

// The three resource attributes of every span.
Attributes default_resource();

// The OTLP JSON request body (ExportTraceServiceRequest) for one span.
Json otlp_request(const SpanData& span, const Attributes& resource);

class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  // Called on the thread that ends the span; failures stay inside the exporter.
  virtual void export_span(const SpanData& span, const Attributes& resource) = 0;
};

// One JSON line per span on standard output (or the given descriptor).
class ConsoleExporter final : public SpanExporter {
 public:
  explicit ConsoleExporter(int fd = 1) : fd_(fd) {}
  void export_span(const SpanData& span, const Attributes& resource) override;

 private:
  int fd_;
};

struct OtlpSettings {
  std::string url;                                          // where traces are posted
  std::vector<std::pair<std::string, std::string>> headers; // from OTEL_EXPORTER_OTLP_[TRACES_]HEADERS
  std::chrono::milliseconds timeout{10000};
  bool gzip = false;
};

// Reads the standard OTLP variables for `endpoint`; the error names what could not be used.
Expected<OtlpSettings, std::string> otlp_settings(const Context& context, std::string_view endpoint);

// Posts each span as one OTLP/HTTP JSON request.
class OtlpHttpExporter final : public SpanExporter {
 public:
  explicit OtlpHttpExporter(OtlpSettings settings) : settings_(std::move(settings)) {}
  void export_span(const SpanData& span, const Attributes& resource) override;
  const OtlpSettings& settings() const { return settings_; }

 private:
  OtlpSettings settings_;
  std::once_flag reported_;
};

struct Sampler {
  enum class Kind { AlwaysOn, AlwaysOff, Ratio };
  Kind root = Kind::AlwaysOn;  // how a span without a parent is decided
  bool parent_based = true;    // a span with a parent follows the parent's decision
  double ratio = 1.0;
  bool should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id) const;
};

struct SpanLimits {
  std::uint32_t attributes = 128;
  std::uint32_t events = 128;
  std::uint32_t links = 128;
};

// OTEL_TRACES_SAMPLER(_ARG) and OTEL_SPAN_*_COUNT_LIMIT, the standard's defaults when unset or unusable.
Sampler sampler_from(const Context& context);
SpanLimits limits_from(const Context& context);

class TracerProvider {
 public:
  TracerProvider(Context context, Attributes resource, Sampler sampler, SpanLimits limits,
                 std::vector<std::shared_ptr<SpanExporter>> exporters);

  const Context& context() const { return context_; }
  const Sampler& sampler() const { return sampler_; }
  const SpanLimits& limits() const { return limits_; }
  const Attributes& resource() const { return resource_; }
  const std::vector<std::shared_ptr<SpanExporter>>& exporters() const { return exporters_; }

  // Simple processing: every exporter, in turn, on the calling thread.
  void on_end(const SpanData& span) const;

 private:
  Context context_;
  Attributes resource_;
  Sampler sampler_;
  SpanLimits limits_;
  std::vector<std::shared_ptr<SpanExporter>> exporters_;
};

class Span {
 public:
  Span() = default;  // the no-op span
  bool is_recording() const { return provider_ != nullptr; }
  const SpanContext& context() const { return data_.context; }

  void set_attribute(std::string key, AttributeValue value);
  void set_status(StatusCode code, std::string description = {});
  // Ends at `at` (now when absent) and hands the span to the exporters; later calls do nothing.
  void end(std::optional<std::chrono::system_clock::time_point> at = std::nullopt);

 private:
  friend class Tracer;
  std::shared_ptr<const TracerProvider> provider_;
  SpanData data_;
  bool ended_ = false;
};

// Makes a span the calling thread's current one (the parent of spans started there) until it goes.
class CurrentSpanScope {
 public:
  explicit CurrentSpanScope(const Span& span);
  ~CurrentSpanScope();
  CurrentSpanScope(const CurrentSpanScope&) = delete;
  CurrentSpanScope& operator=(const CurrentSpanScope&) = delete;

 private:
  std::optional<SpanContext> previous_;
};

class Tracer {
 public:
  // Starts a span as a child of the thread's current span, if any. `attributes` should already
  // have passed redact_banned. Without an installed provider the span records nothing.
  Span start_span(std::string name, Attributes attributes,
                  std::optional<std::chrono::system_clock::time_point> start = std::nullopt) const;
};

// The tracer "velmoria-studio" of the installed provider (the no-op tracer until then).
Tracer tracer();

// Decides tracing from the environment: none when the switch is off or nothing would receive the
// spans. An OTLP endpoint that cannot be used is logged once and left out.
std::shared_ptr<TracerProvider> build_provider(const Context& context);

// Sets tracing up once per process (later calls do nothing); called before the shell is built.
void init_otel(const Context& context);

// The provider spans go to; tests install and remove their own.
void install_provider(std::shared_ptr<const TracerProvider> provider);
std::shared_ptr<const TracerProvider> installed_provider();

// One finished agent tool call.
struct ToolSpan {
  std::string span_name;
  std::string tool_name;
  std::chrono::nanoseconds elapsed{0};
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> bytes;
  std::optional<std::uint64_t> items;
  std::optional<std::string> error;  // a short closed class such as "io", never a message
  bool mutating = false;              // the call changed a file (counted in the run's roll-up)
};

// One finished tool-server tool call.
struct McpToolCallSpan {
  std::string server_name;
  std::string tool_name;
  std::optional<std::string> error;
  std::chrono::nanoseconds elapsed{0};
};

// Record a finished call after the fact, back-dated by its elapsed time; they cannot fail.
void record_tool(const ToolSpan& span);
void record_mcp_tool_call(const McpToolCallSpan& span);

}  // namespace velmoria::telemetry::otel
