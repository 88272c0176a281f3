// Spans: the switches, the banned keys, the two recorders, sampling and limits, and the OTLP/HTTP
// JSON exporter against a collector of our own on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "telemetry/otel.h"

namespace velmoria::telemetry::otel {
namespace {

using namespace std::chrono_literals;

TEST(OtelSwitch, OnlyTheFourWordsTurnItOn) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true},         {"on", true},      {"YES", true},     {" \tTRUE \n", true}, {"Yes", true},
      {"\u00a0true\u3000", true},  // Unicode white space is trimmed too
      {"enabled", false},  {"0", false},      {"", false},       {"true1", false},     {"t rue", false},
      {std::nullopt, false}, {std::string("tru\xff"), false},
  };
  for (const auto& [value, on] : cases) EXPECT_EQ(switch_on(value), on) << value.value_or("<absent>");
}

TEST(BannedKeys, RemovedFromAttributesAndFoundAtAnyDepth) {
  Attributes in{{"tool.name", std::string("x")}, {"prompt", std::string("secret")}, {"Prompt", std::string("kept")},
                {"bot_message", std::string("y")}, {"n", std::int64_t{3}}};
  EXPECT_EQ(redact_banned(in), (Attributes{{"tool.name", std::string("x")}, {"Prompt", std::string("kept")},
                                           {"n", std::int64_t{3}}}));
  EXPECT_TRUE(contains_banned_attr(Json::parse(R"([{"a":1},{"b":[{"c":{"messages":[]}}]}])")));
  EXPECT_TRUE(contains_banned_attr(Json::parse(R"({"system_prompt":null})")));
  EXPECT_FALSE(contains_banned_attr(Json::parse(R"({"text":"the prompt was long","Messages":1})")));
  EXPECT_FALSE(contains_banned_attr("prompt"));
  EXPECT_FALSE(contains_banned_attr(Json::parse(R"(["response", 1, null, true])")));
}

// Keeps every span handed to it.
class RecordingExporter final : public SpanExporter {
 public:
  void export_span(const SpanData& span, const Attributes&) override {
    std::lock_guard lock(mutex_);
    spans_.push_back(span);
  }
  std::vector<SpanData> spans() {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  std::mutex mutex_;
  std::vector<SpanData> spans_;
};

class Tracing : public ::testing::Test {
 protected:
  void install(Sampler sampler = {}, SpanLimits limits = {}) {
    install_provider(std::make_shared<TracerProvider>(Context(env_, clock_), default_resource(), sampler, limits,
                                                      std::vector<std::shared_ptr<SpanExporter>>{exporter_}));
  }
  ~Tracing() override { install_provider(nullptr); }

  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 5 / 6} + 7h);
  std::shared_ptr<RecordingExporter> exporter_ = std::make_shared<RecordingExporter>();
};

std::int64_t nanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST_F(Tracing, ToolCallsAreBackDatedWithTheirAttributesAndStatus) {
  install();
  record_tool({"tool.bash", "bash", 1500ms, -1, std::numeric_limits<std::uint64_t>::max(), 3, "io"});
  record_tool({"tool.read", "read", 2ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  auto spans = exporter_->spans();
  ASSERT_EQ(spans.size(), 2u);
  const auto& failed = spans[0];
  EXPECT_EQ(failed.name, "tool.bash");
  EXPECT_EQ(failed.end_unix_nanos, nanos(clock_->now()));
  EXPECT_EQ(failed.end_unix_nanos - failed.start_unix_nanos, 1'500'000'000);
  EXPECT_EQ(failed.attributes, (Attributes{{"tool.name", std::string("bash")},
                                           {"tool.exit_code", std::int64_t{-1}},
                                           {"tool.bytes", std::int64_t{-1}},  // the same 64 bits, read as signed
                                           {"tool.items", std::int64_t{3}},
                                           {"error.type", std::string("io")}}));
  EXPECT_EQ(failed.status, StatusCode::Error);
  EXPECT_EQ(failed.status_message, "io");
  EXPECT_EQ(spans[1].attributes, (Attributes{{"tool.name", std::string("read")}}));
  EXPECT_EQ(spans[1].status, StatusCode::Ok);
  EXPECT_FALSE(spans[0].parent_span_id.has_value());
  EXPECT_NE(spans[0].context.trace_id, spans[1].context.trace_id);
}

TEST_F(Tracing, ToolServerCallsAndParentage) {
  install();
  Span run = tracer().start_span("agent.run", redact_banned({{"prompt", std::string("no")}, {"k", true}}));
  {
    CurrentSpanScope scope(run);
    record_mcp_tool_call({"github", "search", "tool_error", 40ms});
  }
  record_mcp_tool_call({"github", "list", std::nullopt, 1ms});
  run.end();
  auto spans = exporter_->spans();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].name, "mcp.tool.call search");
  EXPECT_EQ(spans[0].attributes, (Attributes{{"mcp.server.name", std::string("github")},
                                             {"mcp.tool.name", std::string("search")},
                                             {"error.type", std::string("tool_error")}}));
  EXPECT_EQ(spans[0].status, StatusCode::Error);
  EXPECT_EQ(spans[0].context.trace_id, run.context().trace_id);
  EXPECT_EQ(spans[0].parent_span_id, run.context().span_id);
  EXPECT_FALSE(spans[1].parent_span_id.has_value());  // the scope ended
  EXPECT_EQ(spans[2].name, "agent.run");
  EXPECT_EQ(spans[2].attributes, (Attributes{{"k", true}}));
}

TEST_F(Tracing, AStartBeforeTheClocksOriginIsTheEndItself) {
  clock_->set(std::chrono::system_clock::time_point{} + 1s);
  install();
  record_tool({"t", "t", 5s, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  auto spans = exporter_->spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start_unix_nanos, spans[0].end_unix_nanos);
}

TEST_F(Tracing, SamplersAndLimits) {
  install(Sampler{Sampler::Kind::AlwaysOff, true, 1.0});
  record_tool({"t", "t", 1ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(exporter_->spans().empty());

  // Parent-based: children follow the root's decision.
  install(Sampler{Sampler::Kind::Ratio, true, 0.0});
  Span root = tracer().start_span("root", {});
  EXPECT_FALSE(root.is_recording());
  {
    CurrentSpanScope scope(root);
    record_tool({"child", "t", 1ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  }
  EXPECT_TRUE(exporter_->spans().empty());

  install(Sampler{}, SpanLimits{2, 128, 128});
  record_tool({"t", "t", 1ms, 1, 2, 3, "e"});
  auto spans = exporter_->spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].attributes.size(), 2u);
  EXPECT_EQ(spans[0].dropped_attributes, 3u);
}

TEST(OtelEnvironment, SamplerAndLimitsFromTheStandardVariables) {
  auto env = std::make_shared<MapEnvironment>();
  Context context(env, std::make_shared<FakeClock>());
  auto s = sampler_from(context);
  EXPECT_EQ(std::tie(s.root, s.parent_based), std::tuple(Sampler::Kind::AlwaysOn, true));
  env->set("OTEL_TRACES_SAMPLER", "traceidratio");
  env->set("OTEL_TRACES_SAMPLER_ARG", "0.25");
  s = sampler_from(context);
  EXPECT_EQ(std::tie(s.root, s.parent_based, s.ratio), std::tuple(Sampler::Kind::Ratio, false, 0.25));
  env->set("OTEL_TRACES_SAMPLER_ARG", "2");
  EXPECT_EQ(sampler_from(context).ratio, 1.0);
  env->set("OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", "7");
  env->set("OTEL_SPAN_EVENT_COUNT_LIMIT", "x");
  auto limits = limits_from(context);
  EXPECT_EQ(limits.attributes, 7u);
  EXPECT_EQ(limits.events, 128u);
}

TEST(OtelSetup, ProviderOnlyWhenSwitchedOnAndSomethingReceivesSpans) {
  velmoria::testing::LogCapture log;

  auto env = std::make_shared<MapEnvironment>();
  Context context(env, std::make_shared<FakeClock>());
  EXPECT_EQ(build_provider(context), nullptr);
  env->set("VELMORIA_STUDIO_OTEL_CONSOLE", "1");
  EXPECT_EQ(build_provider(context), nullptr);  // the master switch is off
  env->set("VELMORIA_STUDIO_OTEL_ENABLED", " Yes ");
  ASSERT_NE(build_provider(context), nullptr);
  EXPECT_EQ(build_provider(context)->exporters().size(), 1u);

  env->set("VELMORIA_STUDIO_OTEL_CONSOLE", "0");
  EXPECT_EQ(build_provider(context), nullptr);  // enabled, but nothing would receive the spans
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", "disabled");
  EXPECT_EQ(build_provider(context), nullptr);
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", "   ");
  EXPECT_EQ(build_provider(context), nullptr);
  EXPECT_TRUE(log.all().empty());

  // Trimmed, "disabled" is just an unusable endpoint.
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", " disabled ");
  EXPECT_EQ(build_provider(context), nullptr);
  auto lines = log.all();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[otel] OTLP exporter init failed (invalid endpoint")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); continuing without OTLP"));

  env->set("VELMORIA_STUDIO_OTEL_CONSOLE", "on");
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", "http://127.0.0.1:4318");
  env->set("OTEL_EXPORTER_OTLP_COMPRESSION", "zstd");
  auto console_only = build_provider(context);
  ASSERT_NE(console_only, nullptr);
  EXPECT_EQ(console_only->exporters().size(), 1u);  // the console still works
  EXPECT_EQ(log.all().back(), "[otel] OTLP exporter init failed (unsupported compression zstd); continuing without OTLP");

  env->unset("OTEL_EXPORTER_OTLP_COMPRESSION");
  env->set("OTEL_EXPORTER_OTLP_PROTOCOL", "grpc");
  build_provider(context);
  EXPECT_NE(log.all().back().find("unsupported protocol grpc"), std::string::npos);
  env->set("OTEL_EXPORTER_OTLP_PROTOCOL", "http/json");
  EXPECT_EQ(build_provider(context)->exporters().size(), 2u);
}

TEST(OtelSetup, OtlpSettingsFromTheStandardVariables) {
  auto env = std::make_shared<MapEnvironment>();
  Context context(env, std::make_shared<FakeClock>());
  env->set("OTEL_EXPORTER_OTLP_HEADERS", "api-key=abc%20def, x-team = core ,");
  env->set("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "X-Team=traces");
  env->set("OTEL_EXPORTER_OTLP_TIMEOUT", "2500");
  env->set("OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "gzip");
  auto s = otlp_settings(context, "https://collector.example:4318").value();
  EXPECT_EQ(s.url, "https://collector.example:4318/v1/traces");
  EXPECT_EQ(s.headers, (std::vector<std::pair<std::string, std::string>>{{"api-key", "abc def"}, {"X-Team", "traces"}}));
  EXPECT_EQ(s.timeout, 2500ms);
  EXPECT_TRUE(s.gzip);
  EXPECT_EQ(otlp_settings(context, "https://collector.example/custom/path").value().url,
            "https://collector.example/custom/path");
  EXPECT_FALSE(otlp_settings(context, "ftp://collector.example").has_value());
  env->set("OTEL_EXPORTER_OTLP_HEADERS", "novalue");
  EXPECT_FALSE(otlp_settings(context, "https://c.example").has_value());
}

// A collector of our own: keeps each request's headers and body.
class Collector {
 public:
  Collector() {
    server_.Post("/v1/traces", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
      res.status = status_;
      res.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Collector() {
    server_.stop();
    thread_.join();
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<httplib::Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int status_ = 200;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

TEST(OtlpExporter, PostsTheOtlpJsonShape) {
  Collector collector;
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_STUDIO_OTEL_ENABLED", "true");
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", collector.endpoint());
  env->set("OTEL_EXPORTER_OTLP_HEADERS", "x-collector-key=k1");
  auto clock = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 5 / 6});
  Context context(env, clock);
  install_provider(build_provider(context));
  record_tool({"tool.grep", "grep", 250ms, 2, 7, std::nullopt, std::nullopt});
  env->set("OTEL_EXPORTER_OTLP_COMPRESSION", "gzip");
  install_provider(build_provider(context));
  record_mcp_tool_call({"files", "read", "tool_error", 1ms});
  install_provider(nullptr);

  auto requests = collector.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].get_header_value("x-collector-key"), "k1");
  auto body = Json::parse(requests[0].body);
  const auto& resource = body["resourceSpans"][0]["resource"]["attributes"];
  EXPECT_EQ(resource[0], Json::parse(R"({"key":"service.name","value":{"stringValue":"velmoria-studio"}})"));
  EXPECT_EQ(resource[1], Json::parse(R"({"key":"service.version","value":{"stringValue":"0.0.124"}})"));
  EXPECT_EQ(resource[2], Json::parse(R"({"key":"deployment.environment","value":{"stringValue":"production"}})"));
  const auto& scope = body["resourceSpans"][0]["scopeSpans"][0];
  EXPECT_EQ(scope["scope"]["name"], "velmoria-studio");
  const auto& span = scope["spans"][0];
  EXPECT_EQ(span["traceId"].get<std::string>().size(), 32u);
  EXPECT_EQ(span["spanId"].get<std::string>().size(), 16u);
  EXPECT_FALSE(span.contains("parentSpanId"));
  EXPECT_EQ(span["name"], "tool.grep");
  EXPECT_EQ(span["kind"], 1);
  EXPECT_EQ(span["endTimeUnixNano"], std::to_string(nanos(clock->now())));
  EXPECT_EQ(span["startTimeUnixNano"], std::to_string(nanos(clock->now()) - 250'000'000));
  EXPECT_EQ(span["attributes"], Json::parse(R"([{"key":"tool.name","value":{"stringValue":"grep"}},
      {"key":"tool.exit_code","value":{"intValue":"2"}},{"key":"tool.bytes","value":{"intValue":"7"}}])"));
  EXPECT_EQ(span["status"], Json::parse(R"({"code":1})"));

  EXPECT_EQ(requests[1].get_header_value("Content-Encoding"), "gzip");
  // The collector's server inflates gzip bodies itself (and refuses ones it cannot inflate).
  auto second = Json::parse(requests[1].body);
  const auto& failed = second["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
  EXPECT_EQ(failed["name"], "mcp.tool.call read");
  EXPECT_EQ(failed["status"], Json::parse(R"({"code":2,"message":"tool_error"})"));
}

TEST(OtlpExporter, ACollectorThatRefusesNeverReachesTheRecorder) {
  Collector collector;
  collector.status_ = 503;
  velmoria::testing::LogCapture log;
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_STUDIO_OTEL_ENABLED", "1");
  env->set("VELMORIA_STUDIO_OTEL_OTLP_ENDPOINT", collector.endpoint() + "/v1/traces");
  install_provider(build_provider(Context(env, std::make_shared<FakeClock>())));
  record_tool({"a", "a", 1ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  record_tool({"b", "b", 1ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  install_provider(nullptr);
  auto lines = log.all();
  EXPECT_EQ(collector.requests().size(), 2u);
  ASSERT_EQ(lines.size(), 1u);  // reported once per exporter
  EXPECT_TRUE(lines[0].starts_with("[otel] OTLP export failed")) << lines[0];
}

TEST(ConsoleExporter, OneJsonLinePerSpan) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto provider = std::make_shared<TracerProvider>(
      Context(std::make_shared<MapEnvironment>(), std::make_shared<FakeClock>()), default_resource(), Sampler{},
      SpanLimits{}, std::vector<std::shared_ptr<SpanExporter>>{std::make_shared<ConsoleExporter>(fds[1])});
  install_provider(provider);
  record_tool({"console.span", "t", 1ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  install_provider(nullptr);
  ::close(fds[1]);
  char buffer[4096];
  auto n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  std::string line(buffer, static_cast<std::size_t>(n));
  ASSERT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(Json::parse(line)["name"], "console.span");
}

TEST(NoProvider, SpansRecordNothing) {
  install_provider(nullptr);
  Span span = tracer().start_span("nothing", {});
  EXPECT_FALSE(span.is_recording());
  EXPECT_FALSE(span.context().valid());
}

}  // namespace
}  // namespace velmoria::telemetry::otel
