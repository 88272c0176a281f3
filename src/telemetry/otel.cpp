/*
 * Turns finished work into trace spans and hands them to a console or OTLP/HTTP exporter.
 * build_provider reads the environment into exporters, a sampler and limits, and install_provider
 * publishes the result in one process-wide slot that start_span reads. A sampled span keeps a
 * reference to that provider, gathers attributes and a status, and is exported by end on the
 * calling thread, with no queue between. Parents come from a thread-local context that
 * CurrentSpanScope sets and restores. Without a provider the spans are inert, so the recorders
 * need not ask whether tracing is on.
 */
#include "telemetry/otel.h"

#include <openssl/rand.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <curl/curl.h>

#include "core/log.h"
#include "core/text/hex.h"
#include "telemetry/run_rollup.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/http.h"
#include "runtime/curl_url.h"

namespace velmoria::telemetry::otel {

// ---- switches and banned keys --------------------------------------------------------------------

bool switch_on(const std::optional<std::string>& value) {
  if (!value || !text::is_valid_utf8(*value)) return false;
  auto v = text::ascii_lower(text::trim_unicode_whitespace(*value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

bool env_enabled(const Context& context, std::string_view name) { return switch_on(context.var(name)); }

namespace {
bool banned(std::string_view key) { return std::ranges::find(kBannedKeys, key) != kBannedKeys.end(); }
}  // namespace

Attributes redact_banned(Attributes attributes) {
  std::erase_if(attributes, [](const Attribute& a) { return banned(a.key); });
  return attributes;
}

// Walks depth first and stops at the first hit. {"a": [{"prompt": 1}]} is found by way of the
// outer object, the array and the inner object; {"a": "prompt"} is not, because a string ends the
// walk.
bool contains_banned_attr(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (banned(key) || contains_banned_attr(member)) return true;
    return false;
  }
  if (value.is_array()) return std::ranges::any_of(value, [](const Json& e) { return contains_banned_attr(e); });
  return false;
}

// ---- span data and OTLP JSON ------------------------------------------------------------------------

bool SpanContext::valid() const {
  // Both ids need a non-zero byte. A default-constructed context is all zeros, so the no-op span
  // fails here and cannot become a parent.
  return std::ranges::any_of(trace_id, [](auto b) { return b != 0; }) &&
         std::ranges::any_of(span_id, [](auto b) { return b != 0; });
}

Attributes default_resource() {
  return {{"service.name", std::string("velmoria-studio")},
          {"service.version", runtime::client_version()},
          {"deployment.environment", std::string("production")}};
}

namespace {

std::string hex(std::span<const std::uint8_t> bytes) { return text::hex_encode(bytes); }

// Gives OTLP's AnyValue: an object whose single member names the type. Integers go out as strings,
// as protobuf's JSON form has it for 64-bit values. The last branch takes whatever the four scalar
// tests leave, today the string list, so a new alternative in the variant needs its own branch
// above it.
Json any_value(const AttributeValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        // Ill-formed UTF-8 cannot travel in JSON; it is repaired rather than dropping the span.
        if constexpr (std::is_same_v<V, std::string>) return {{"stringValue", text::repair_utf8(v)}};
        else if constexpr (std::is_same_v<V, std::int64_t>) return {{"intValue", std::to_string(v)}};
        else if constexpr (std::is_same_v<V, double>) return {{"doubleValue", v}};
        else if constexpr (std::is_same_v<V, bool>) return {{"boolValue", v}};
        else {
          Json values = Json::array();
          for (const auto& item : v) values.push_back({{"stringValue", text::repair_utf8(item)}});
          return {{"arrayValue", {{"values", std::move(values)}}}};
        }
      },
      value);
}

Json key_values(const Attributes& attributes) {
  Json out = Json::array();
  for (const auto& a : attributes) out.push_back({{"key", text::repair_utf8(a.key)}, {"value", any_value(a.value)}});
  return out;
}

// Builds the span object that both exporters use. Optional parts are left out rather than sent as
// zero: a root span has no parentSpanId, and droppedAttributesCount appears from the first drop
// on.
Json span_json(const SpanData& span) {
  Json s = {{"traceId", hex(span.context.trace_id)}, {"spanId", hex(span.context.span_id)}};
  if (span.parent_span_id) s["parentSpanId"] = hex(*span.parent_span_id);
  s["name"] = text::repair_utf8(span.name);
  s["kind"] = 1;  // SPAN_KIND_INTERNAL
  // Present-day times are around 1.7e18 nanoseconds, past the 2^53 (about 9e15) up to which a
  // double is exact, so both travel as decimal strings.
  s["startTimeUnixNano"] = std::to_string(span.start_unix_nanos);
  s["endTimeUnixNano"] = std::to_string(span.end_unix_nanos);
  s["attributes"] = key_values(span.attributes);
  if (span.dropped_attributes > 0) s["droppedAttributesCount"] = span.dropped_attributes;
  // StatusCode has the same numbers as OTLP's codes, so a cast is enough. An unset status stays an
  // empty object.
  Json status = Json::object();
  if (span.status != StatusCode::Unset) status["code"] = static_cast<int>(span.status);
  if (!span.status_message.empty()) status["message"] = text::repair_utf8(span.status_message);
  s["status"] = status;
  return s;
}

}  // namespace

Json otlp_request(const SpanData& span, const Attributes& resource) {
  return {{"resourceSpans",
           Json::array({{{"resource", {{"attributes", key_values(resource)}}},
                         {"scopeSpans", Json::array({{{"scope", {{"name", std::string(kTracerName)}}},
                                                      {"spans", Json::array({span_json(span)})}}})}}})}};
}

// Writes the bare span object, without the resource or the resourceSpans envelope. JSON escapes a
// newline inside a text, so the one added here is the only line break.
void ConsoleExporter::export_span(const SpanData& span, const Attributes&) {
  std::string line = span_json(span).dump() + "\n";
  // One write per span keeps concurrent spans on lines of their own.
  [[maybe_unused]] auto n = ::write(fd_, line.data(), line.size());
}

// ---- OTLP over HTTP ------------------------------------------------------------------------------------

namespace {

// The traces form wins by being present, not by being usable: a malformed traces timeout leaves
// the default in force and does not fall back to the generic variable.
std::optional<std::string> standard_var(const Context& context, std::string_view traces_name,
                                        std::string_view generic_name) {
  if (auto v = context.var(traces_name)) return v;
  return context.var(generic_name);
}

// "a%20b" becomes "a b". A '%' without two hex digits after it is kept as it stands, so "100%" and
// "%zz" pass through unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      auto decoded = text::hex_decode(s.substr(i + 1, 2));
      if (decoded) {
        out += *decoded;
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string trim(std::string_view s) { return std::string(text::trim_unicode_whitespace(s)); }

// "k1=v1,k2=v2" with percent-encoded values, as the standard's header variables are written.
Expected<std::vector<std::pair<std::string, std::string>>, std::string> parse_headers(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    // Items are split before decoding, so an encoded comma (%2C) stays part of its value.
    auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Blank items are passed over: "a=1,,b=2," gives two headers.
    if (trim(item).empty()) continue;
    // The first '=' divides, so "k=a=b" has the value "a=b", and "k=" has an empty one.
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::unexpected("a header without '=' in OTEL_EXPORTER_OTLP_HEADERS");
    std::string name = trim(item.substr(0, eq));
    // Decoding has to precede the check below, since %0D%0A turns into a line break here and would
    // end the header early in the request. The explicit length 3 there keeps the NUL in the
    // searched set.
    std::string value = trim(percent_decode(item.substr(eq + 1)));
    if (name.empty() || text::contains_whitespace_or_control(name) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return std::unexpected("an unusable header in OTEL_EXPORTER_OTLP_HEADERS");
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The endpoint as the traces URL: http(s) with a host; a bare origin gets the standard path.
Expected<std::string, std::string> traces_url(std::string_view endpoint) {
  // release() gives up the wrapper's ownership, so every return after the null check must first
  // call url_cleanup.
  CURLU* url = runtime::new_curl_url().release();
  if (!url) return std::unexpected(runtime::curl_library() ? std::string("out of memory parsing the endpoint")
                                                           : runtime::curl_library().error());
  std::string candidate(endpoint);
  // Flags of 0 ask curl not to supply a missing scheme, so an endpoint has to spell it out.
  CURLUcode rc = runtime::loaded_curl().url_set(url, CURLUPART_URL, candidate.c_str(), 0);
  if (rc != CURLUE_OK) {
    runtime::loaded_curl().url_cleanup(url);
    return std::unexpected(std::string("invalid endpoint: ") + runtime::loaded_curl().url_strerror(rc));
  }
  char* scheme = nullptr;
  char* path = nullptr;
  runtime::loaded_curl().url_get(url, CURLUPART_SCHEME, &scheme, 0);
  runtime::loaded_curl().url_get(url, CURLUPART_PATH, &path, 0);
  // Both texts are copied because curl's own strings are freed just below, before the checks that
  // need them. A part curl did not give becomes an empty text.
  std::string scheme_text = scheme ? scheme : "";
  std::string path_text = path ? path : "";
  runtime::loaded_curl().free(scheme);
  runtime::loaded_curl().free(path);
  if (scheme_text != "http" && scheme_text != "https") {
    runtime::loaded_curl().url_cleanup(url);
    return std::unexpected("invalid endpoint: the scheme must be http or https");
  }
  if (path_text.empty() || path_text == "/") runtime::loaded_curl().url_set(url, CURLUPART_PATH, "/v1/traces", 0);
  char* full = nullptr;
  runtime::loaded_curl().url_get(url, CURLUPART_URL, &full, 0);
  std::string result = full ? full : "";
  runtime::loaded_curl().free(full);
  runtime::loaded_curl().url_cleanup(url);
  return result;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip wrapper instead of its own, as the
  // gzip content encoding requires.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size for the settings just made, so one deflate call with
  // Z_FINISH can reach Z_STREAM_END and no output loop is needed. The string is cut to the bytes
  // written afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

Expected<OtlpSettings, std::string> otlp_settings(const Context& context, std::string_view endpoint) {
  OtlpSettings settings;
  auto url = traces_url(endpoint);
  if (!url) return std::unexpected(url.error());
  settings.url = std::move(*url);

  // The body is JSON whatever is asked for, so another protocol name is refused instead of posting
  // something the operator did not choose. An unset variable is accepted.
  if (auto protocol = standard_var(context, "OTEL_EXPORTER_OTLP_TRACES_PROTOCOL", "OTEL_EXPORTER_OTLP_PROTOCOL")) {
    if (trim(*protocol) != "http/json")
      return std::unexpected("unsupported protocol " + trim(*protocol) + " (this exporter speaks http/json)");
  }
  // This order matters, as a later header replaces an earlier one whose name differs at most in
  // case: "x-a=1" in the generic variable and "X-A=2" in the traces one leave just X-A with 2.
  for (auto name : {"OTEL_EXPORTER_OTLP_HEADERS", "OTEL_EXPORTER_OTLP_TRACES_HEADERS"}) {
    if (auto text = context.var(name)) {
      auto parsed = parse_headers(*text);
      if (!parsed) return std::unexpected(parsed.error());
      // The traces form comes second and wins for a name given in both.
      for (auto& [k, v] : *parsed) {
        std::erase_if(settings.headers, [&](const auto& h) { return text::ascii_iequals(h.first, k); });
        settings.headers.emplace_back(std::move(k), std::move(v));
      }
    }
  }
  if (auto timeout = standard_var(context, "OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT")) {
    std::string t = trim(*timeout);
    std::uint64_t ms = 0;
    // The whole text must be a number: "2500" is taken as milliseconds, while "10s" stops at the
    // 's' and leaves the default of 10000.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), ms);
    if (ec == std::errc() && end == t.data() + t.size()) settings.timeout = std::chrono::milliseconds(ms);
  }
  if (auto compression =
          standard_var(context, "OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "OTEL_EXPORTER_OTLP_COMPRESSION")) {
    std::string c = trim(*compression);
    // Blank counts as none. Another name fails the whole setup, unlike a bad timeout, which is
    // ignored.
    if (c == "gzip") settings.gzip = true;
    else if (c != "none" && !c.empty()) return std::unexpected("unsupported compression " + c);
  }
  return settings;
}

void OtlpHttpExporter::export_span(const SpanData& span, const Attributes& resource) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = settings_.url;
  request.timeout = settings_.timeout;
  // Connecting gets at most 30 seconds of the total: a timeout of 10 s allows 10 s, one of 60 s
  // allows 30 s.
  request.connect_timeout = std::min<std::chrono::milliseconds>(settings_.timeout, std::chrono::seconds(30));
  request.body_limit = 64 * 1024;
  for (const auto& [name, value] : settings_.headers) request.set_header(name, value);
  request.set_header("Content-Type", "application/json");
  std::string body = otlp_request(span, resource).dump();
  if (settings_.gzip) {
    request.set_header("Content-Encoding", "gzip");
    body = gzip(body);
  }
  request.body = std::move(body);
  auto reply = request.send();
  if (!reply) {
    // Once per exporter: a collector that is down must not flood the log.
    std::call_once(reported_, [&] { log_line("[otel] OTLP export failed ({})", reply.error().display()); });
  }
}

// ---- sampling and limits -------------------------------------------------------------------------------

bool Sampler::should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id) const {
  // Following the parent keeps a trace whole: its spans are all recorded or all skipped. The root
  // rule below applies to the rest.
  if (parent_based && parent && parent->valid()) return parent->sampled;
  switch (root) {
    case Kind::AlwaysOn: return true;
    case Kind::AlwaysOff: return false;
    case Kind::Ratio: {
      if (ratio >= 1.0) return true;
      if (ratio <= 0.0) return false;
      std::uint64_t low = 0;
      // Reads bytes 8 to 15 as a big-endian number, drops the lowest bit and compares the
      // remaining 63 bits with ratio * 2^63. At 0.25 the bound is 2^61, so an id whose byte 8 is
      // 0x3F with zeros after it is sampled and one with 0x40 is not. The outcome depends on the
      // trace id alone, so spans of one trace agree.
      for (int i = 8; i < 16; ++i) low = (low << 8) | trace_id[i];
      return static_cast<double>(low >> 1) < ratio * 9223372036854775808.0;
    }
  }
  return true;
}

Sampler sampler_from(const Context& context) {
  Sampler s;
  std::string name = trim(context.var("OTEL_TRACES_SAMPLER").value_or("parentbased_always_on"));
  double ratio = 1.0;
  if (auto arg = context.var("OTEL_TRACES_SAMPLER_ARG")) {
    std::string a = trim(*arg);
    double r = 0;
    auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), r);
    // The range test also turns away NaN, which fails both comparisons. A rejected argument leaves
    // 1.0, which samples everything.
    if (ec == std::errc() && end == a.data() + a.size() && r >= 0.0 && r <= 1.0) ratio = r;
  }
  if (name == "always_on") s = {Sampler::Kind::AlwaysOn, false, 1.0};
  else if (name == "always_off") s = {Sampler::Kind::AlwaysOff, false, 1.0};
  else if (name == "traceidratio") s = {Sampler::Kind::Ratio, false, ratio};
  else if (name == "parentbased_always_off") s = {Sampler::Kind::AlwaysOff, true, 1.0};
  else if (name == "parentbased_traceidratio") s = {Sampler::Kind::Ratio, true, ratio};
  else s = {Sampler::Kind::AlwaysOn, true, 1.0};  // the standard's default, also for names we do not serve
  return s;
}

SpanLimits limits_from(const Context& context) {
  SpanLimits limits;
  // Stores the number only if the whole text parses and fits 32 bits; "-1", "12x" and 5000000000
  // leave the default. 0 is accepted, and for attributes it means that all are dropped.
  auto read = [&](std::string_view name, std::uint32_t& into) {
    if (auto v = context.var(name)) {
      std::string t = trim(*v);
      std::uint32_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (ec == std::errc() && end == t.data() + t.size()) into = n;
    }
  };
  read("OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", limits.attributes);
  read("OTEL_SPAN_EVENT_COUNT_LIMIT", limits.events);
  read("OTEL_SPAN_LINK_COUNT_LIMIT", limits.links);
  return limits;
}

// ---- provider, tracer, spans ----------------------------------------------------------------------------

TracerProvider::TracerProvider(Context context, Attributes resource, Sampler sampler, SpanLimits limits,
                               std::vector<std::shared_ptr<SpanExporter>> exporters)
    : context_(std::move(context)), resource_(std::move(resource)), sampler_(sampler), limits_(limits),
      exporters_(std::move(exporters)) {}

void TracerProvider::on_end(const SpanData& span) const {
  for (const auto& exporter : exporters_) exporter->export_span(span, resource_);
}

namespace {

// Guards provider_slot. The function-local statics are built on first use, so they do not depend
// on the order in which source files are initialised.
std::mutex& provider_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const TracerProvider>& provider_slot() {
  static std::shared_ptr<const TracerProvider> p;
  return p;
}
std::atomic<bool>& provider_present() {
  static std::atomic<bool> present{false};
  return present;
}

// A copy of the context, not a pointer to the span, so it stays usable after the span has ended.
// Being per thread, it gives no parent to work started on another thread.
thread_local std::optional<SpanContext> t_current;

std::int64_t unix_nanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Draws again in the rare case of all zeros, because SpanContext::valid treats such an id as
// absent.
template <std::size_t N>
std::array<std::uint8_t, N> random_id() {
  std::array<std::uint8_t, N> id{};
  do {
    if (RAND_bytes(id.data(), static_cast<int>(N)) != 1) fatal("random generator failed");
  } while (std::ranges::all_of(id, [](auto b) { return b == 0; }));
  return id;
}

}  // namespace

// Flag and slot change under one lock. A reader that sees the flag set still takes the lock, so it
// waits for an install in progress to finish writing the slot. Null removes the provider, while
// spans already started keep theirs alive through their own shared_ptr.
void install_provider(std::shared_ptr<const TracerProvider> provider) {
  std::lock_guard lock(provider_mutex());
  provider_present().store(provider != nullptr);
  provider_slot() = std::move(provider);
}

std::shared_ptr<const TracerProvider> installed_provider() {
  // With tracing off, a caller pays for one atomic load and takes no lock.
  if (!provider_present().load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(provider_mutex());
  return provider_slot();
}

// A known key is overwritten even when the span is full; a new one is then only counted. With a
// limit of 2 and keys a and b present, setting b works and setting c raises the dropped count by
// one.
void Span::set_attribute(std::string key, AttributeValue value) {
  if (!provider_ || ended_) return;
  for (auto& a : data_.attributes)
    if (a.key == key) {
      a.value = std::move(value);
      return;
    }
  if (data_.attributes.size() >= provider_->limits().attributes) {
    ++data_.dropped_attributes;
    return;
  }
  data_.attributes.push_back({std::move(key), std::move(value)});
}

// The last call wins, and text is kept only with Error: Ok after Error clears the earlier message.
void Span::set_status(StatusCode code, std::string description) {
  if (!provider_ || ended_) return;
  data_.status = code;
  data_.status_message = code == StatusCode::Error ? std::move(description) : std::string();
}

// Nothing else exports a span: one that goes out of scope without end is lost, as the class has no
// destructor to do it.
void Span::end(std::optional<std::chrono::system_clock::time_point> at) {
  if (!provider_ || ended_) return;
  ended_ = true;
  data_.end_unix_nanos = unix_nanos(at.value_or(provider_->context().now()));
  provider_->on_end(data_);
}

// A no-op span has no valid context and leaves the outer span current. An unsampled one does
// become current, which is how its decision reaches its children.
CurrentSpanScope::CurrentSpanScope(const Span& span) : previous_(t_current) {
  if (span.context().valid()) t_current = span.context();
}

// Restores what the constructor saw, so scopes must close in reverse order on the thread that
// opened them.
CurrentSpanScope::~CurrentSpanScope() { t_current = previous_; }

Span Tracer::start_span(std::string name, Attributes attributes,
                        std::optional<std::chrono::system_clock::time_point> start) const {
  Span span;
  auto provider = installed_provider();
  if (!provider) return span;
  const std::optional<SpanContext> parent = t_current;
  SpanContext ctx;
  // A child shares its parent's trace id; a root draws a new one. The id must be set before
  // should_sample, which may decide from it.
  ctx.trace_id = parent && parent->valid() ? parent->trace_id : random_id<16>();
  ctx.span_id = random_id<8>();
  ctx.sampled = provider->sampler().should_sample(parent, ctx.trace_id);
  span.data_.context = ctx;
  if (!ctx.sampled) return span;  // carries the context for children, records nothing

  // From here on the span records. The local pointer is empty after the move, so the code below
  // goes through span.provider_.
  span.provider_ = std::move(provider);
  span.data_.name = std::move(name);
  if (parent && parent->valid()) span.data_.parent_span_id = parent->span_id;
  span.data_.start_unix_nanos = unix_nanos(start.value_or(span.provider_->context().now()));
  // Keeps the first attributes and cuts the tail: 130 given with a limit of 128 leaves 128 and a
  // dropped count of 2.
  const std::size_t limit = span.provider_->limits().attributes;
  if (attributes.size() > limit) {
    span.data_.dropped_attributes = static_cast<std::uint32_t>(attributes.size() - limit);
    attributes.resize(limit);
  }
  span.data_.attributes = std::move(attributes);
  return span;
}

Tracer tracer() { return Tracer{}; }

// Each exporter is optional: an unusable endpoint still leaves the console one working. An unset
// or ill-formed endpoint is treated as "disabled", and a blank one is passed over without a log
// line.
std::shared_ptr<TracerProvider> build_provider(const Context& context) {
  if (!env_enabled(context, kEnabledVariable)) return nullptr;
  std::vector<std::shared_ptr<SpanExporter>> exporters;
  if (env_enabled(context, kConsoleVariable)) exporters.push_back(std::make_shared<ConsoleExporter>());

  auto raw = context.var(kEndpointVariable);
  std::string endpoint = raw && text::is_valid_utf8(*raw) ? *raw : "disabled";
  if (endpoint != "disabled") {
    endpoint = trim(endpoint);
    if (!endpoint.empty()) {
      auto settings = otlp_settings(context, endpoint);
      if (settings)
        exporters.push_back(std::make_shared<OtlpHttpExporter>(std::move(*settings)));
      else
        log_line("[otel] OTLP exporter init failed ({}); continuing without OTLP", settings.error());
    }
  }
  if (exporters.empty()) return nullptr;
  return std::make_shared<TracerProvider>(context, default_resource(), sampler_from(context), limits_from(context),
                                          std::move(exporters));
}

void init_otel(const Context& context) {
  static std::once_flag once;
  // The first call uses up the flag even if it finds tracing switched off, so a later change of
  // the environment has no effect.
  std::call_once(once, [&] {
    if (auto provider = build_provider(context)) install_provider(std::move(provider));
  });
}

// ---- the two recorders ----------------------------------------------------------------------------------

namespace {

// Creates and ends the span in one go. One reading of the clock serves both ends, so the recorded
// duration is the elapsed time given.
void record_finished(std::string name, Attributes attributes, std::chrono::nanoseconds elapsed,
                     const std::optional<std::string>& error) {
  auto provider = installed_provider();
  auto now = provider ? provider->context().now() : std::chrono::system_clock::now();
  auto since_epoch = now.time_since_epoch();
  auto back = std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
  // An elapsed time longer than the time since 1970 would put the start before the epoch; such a
  // span gets zero length instead.
  auto start = back > since_epoch ? now : now - back;
  Span span = tracer().start_span(std::move(name), redact_banned(std::move(attributes)), start);
  if (error) {
    // Added after the start, so it is subject to the attribute limit, while the status below
    // carries the same text regardless.
    span.set_attribute("error.type", *error);
    span.set_status(StatusCode::Error, *error);
  } else {
    span.set_status(StatusCode::Ok);
  }
  span.end(now);
}

}  // namespace

void record_tool(const ToolSpan& s) {
  Attributes attributes{{"tool.name", s.tool_name}};
  if (s.exit_code) attributes.push_back({"tool.exit_code", static_cast<std::int64_t>(*s.exit_code)});
  if (s.bytes) attributes.push_back({"tool.bytes", static_cast<std::int64_t>(*s.bytes)});
  if (s.items) attributes.push_back({"tool.items", static_cast<std::int64_t>(*s.items)});
  record_finished(s.span_name, std::move(attributes), s.elapsed, s.error);
  // Counted outside the span, so the run's totals are kept even with tracing off or the span
  // unsampled.
  add_run_tool_call(s.mutating);
}

// Leaves the run's roll-up alone, unlike record_tool.
void record_mcp_tool_call(const McpToolCallSpan& s) {
  Attributes attributes{{"mcp.server.name", s.server_name}, {"mcp.tool.name", s.tool_name}};
  record_finished("mcp.tool.call " + s.tool_name, std::move(attributes), s.elapsed, s.error);
}

}  // namespace velmoria::telemetry::otel
