// The one runner of the JSON case files in this folder (README.md gives the format): each case is
// one command line handed to the headless driver, in a fresh temporary home with an in-memory
// keyring, against the runtime stand-in with the case's scripts. The reply, the requests the
// stand-in received (exactly, in order) and, when given, the events are compared with the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <httplib.h>

#include "app/backend.h"
#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/scope_bridge.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/tenants_index.h"
#include "runtime/client.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text/base64.h"
#include "core/text/time_text.h"
#include "headless_driver.h"
#include "standins/idp/idp_standin.h"
#include "support/json_match.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/machine_sign_in.h"
#include "support/secret_scan.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string file;  // the case file's name
  std::string name;
  std::shared_ptr<const Json> raw;  // as written: shared, since the test framework copies params
  Json entry = {};                  // `raw` with its repeats expanded, made by the running case
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.file << " / " << c.name; }

// `{"$repeat": n, "item": x}` anywhere in a case becomes a list of n copies of x, with "{i}" in
// its texts replaced by the copy's index (0-based), for tables too long to write out.
Json expand_repeats(const Json& value) {
  if (value.is_object() && value.contains("$repeat")) {
    const auto count = value["$repeat"].get<std::size_t>();
    const std::string pattern = expand_repeats(value.at("item")).dump();
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      std::string copy = pattern;
      const std::string index = std::to_string(i);
      for (std::size_t at = copy.find("{i}"); at != std::string::npos; at = copy.find("{i}", at + index.size()))
        copy.replace(at, 3, index);
      out.push_back(Json::parse(copy));
    }
    return out;
  }
  if (value.is_array() || value.is_object()) {
    Json out = value;
    for (auto& item : out) item = expand_repeats(item);
    return out;
  }
  return value;
}


std::string sanitized(std::string out) {
  for (char& ch : out)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return out;
}

// Run by hand with a filter naming one case, only the files whose names can start that case's name
// need reading: reading and parsing every file made each start take seconds. Any other filter
// (patterns, lists, none) reads them all.
bool may_hold_the_filtered_case(const fs::path& file) {
  // ctest runs the program once a file, naming it here: its cases run one after the other in this
  // process, each still in its own home against its own stand-in.
  if (const char* only = std::getenv("VELMORIA_CASE_FILE"); only && *only) return file.filename() == fs::path(only).filename();
  constexpr std::string_view kPrefix = "Files/Cases.AnswerAsTheFileSays/";
  const std::string filter = GTEST_FLAG_GET(filter);
  if (!filter.starts_with(kPrefix) || filter.find_first_of("*?:-") != std::string::npos) return true;
  const std::string_view name = std::string_view(filter).substr(kPrefix.size());
  return name.starts_with(sanitized(file.stem().string()) + "_");
}

std::vector<Case> load_cases() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(VELMORIA_CASES_DIR))
    if (entry.path().extension() == ".json" && may_hold_the_filtered_case(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Case> cases;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = std::move(read).str();
    auto doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.contains("cases") || !doc["cases"].is_array()) {
      // A broken file is a failing case of its own, never silently skipped.
      cases.push_back({path.filename().string(), "unreadable_file", std::make_shared<const Json>(Json{{"unreadable", true}})});
      continue;
    }
    for (const auto& c : doc["cases"])
      // Repeats are expanded by the case that runs, not here: every test program lists all
      // cases at start, and expanding the long tables each time made that start take seconds.
      cases.push_back({path.filename().string(), c.value("name", "unnamed"), std::make_shared<const Json>(c)});
  }
  return cases;
}

std::string test_name_of(const Case& c) { return sanitized(fs::path(c.file).stem().string() + "_" + c.name); }

// "{bearer}", "{runtime}" and "{version}" (the client version some calls send) in every text of
// `value`, and in object keys.
Json substitute(const Json& value, const std::string& bearer, const std::string& runtime) {
  auto text = [&](std::string s) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{bearer}", bearer}, {"{runtime}", runtime},
                            {"{version}", runtime::client_version()}})
      for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
  };
  if (value.is_string()) return text(value.get<std::string>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(substitute(item, bearer, runtime));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[text(it.key())] = substitute(it.value(), bearer, runtime);
    return out;
  }
  return value;
}

// A scripted answer from the case's "scripts" entry.
standin::ScriptRule script_of(const Json& s) {
  standin::ScriptRule rule;
  rule.method = s.value("method", "");
  rule.path = s.at("path").get<std::string>();
  rule.status = s.value("status", 200);
  const std::string action = s.value("action", "respond");
  rule.action = action == "cut" ? standin::ScriptRule::Action::Cut
                : action == "drop" ? standin::ScriptRule::Action::Drop
                : action == "endless" ? standin::ScriptRule::Action::Endless
                : action == "stall" ? standin::ScriptRule::Action::Stall
                                   : standin::ScriptRule::Action::Respond;
  std::string body;
  if (s.contains("json")) body = s["json"].dump();
  else if (s.contains("body_base64")) body = text::base64_decode(s["body_base64"].get<std::string>()).value_or("");
  else body = s.value("body", "");
  const std::size_t repeat = s.value("repeat", 1);
  rule.body.reserve(body.size() * repeat);
  for (std::size_t i = 0; i < repeat; ++i) rule.body += body;
  // White space after a JSON body brings it to an exact length (a reply at a size cap).
  if (s.contains("pad_to")) rule.body.resize(std::max<std::size_t>(rule.body.size(), s["pad_to"].get<std::size_t>()), ' ');
  rule.content_type = s.value("content_type", "application/json");
  // [[name, value], ...]: a name may repeat, as a reply may carry one header several times.
  for (const auto& header : s.value("headers", Json::array()))
    rule.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
  rule.times = s.value("times", 0);
  rule.delay = std::chrono::milliseconds(s.value("delay_ms", 0));
  return rule;
}

// A case's "clock": the wall clock stands still at the case's instant, so dates and stamps in a
// reply are known; the steady clock runs, so deadlines and waits still pass.
class StandingWallClock final : public Clock {
 public:
  explicit StandingWallClock(std::chrono::system_clock::time_point at) : at_(at) {}
  std::chrono::system_clock::time_point now() const override { return at_; }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }

 private:
  std::chrono::system_clock::time_point at_;
};

std::shared_ptr<const Clock> clock_of(const Json& entry) {
  if (!entry.contains("clock")) return std::make_shared<SystemClock>();
  auto at = text::parse_rfc3339(entry["clock"].get<std::string>());
  EXPECT_TRUE(at.has_value()) << "clock " << entry["clock"];
  return std::make_shared<StandingWallClock>(at.value_or(std::chrono::system_clock::time_point{}));
}

class Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Cases, AnswerAsTheFileSays) {
  Case c = GetParam();
  c.entry = expand_repeats(*c.raw);
  ASSERT_FALSE(c.entry.contains("unreadable")) << c.file << " is not a case file (README.md)";
  ASSERT_TRUE(c.entry.contains("command") && c.entry.contains("reply") && c.entry.contains("requests"))
      << c.file << "/" << c.name << ": every case names its command, reply and requests";

  testing::TempDir home("velmoria-case");
  auto standin = standin::RuntimeStandin::start().value();
  // A signed-in member speaks for themself: the bearer is their own access token, and the
  // identity stand-in answers the session's freshness checks.
  const std::optional<std::string> member =
      c.entry.contains("member") ? std::optional(c.entry["member"].get<std::string>()) : std::nullopt;
  std::unique_ptr<standin::idp::IdpStandin> idp;
  if (member) idp = standin::idp::IdpStandin::start().value();
  const std::string bearer = member ? testing::standin_access_token(*member) : standin->seed().bearer;
  const std::string runtime = standin->base_url();
  auto env = testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", runtime);
  if (idp) {
    env->set("VELMORIA_IDP_URL", idp->base_url());
    env->set("WORKOS_CLIENT_ID", idp->client_id());
  }
  if (c.entry.contains("env"))
    for (auto it = c.entry["env"].begin(); it != c.entry["env"].end(); ++it)
      env->set(it.key(), substitute(it.value(), bearer, runtime).get<std::string>());
  Context context(env, clock_of(c.entry));

  std::ostringstream output;
  auto writer = std::make_shared<LineWriter>(output);
  {
    Backend backend(context, writer, testing::test_backend_options());
    // The start's sign-in restore finds no session yet. On a loaded machine it could otherwise
    // read the bearer stored below and refresh the workspace in the middle of the case.
    if (auto* restore = backend.app().state<auth::BootSessionRestore>()) restore->wait();
    const Json args = c.entry.value("args", Json::object());
    // The bearer goes under the case's tenant (the command's own, else the seed's) unless the case
    // says there is none.
    if (c.entry.value("bearer", true)) {
      std::string own = standin->seed().tenant_id;
      for (const char* key : {"tenantId", "scopeId"})
        if (args.contains(key) && args[key].is_string()) {
          own = args[key].get<std::string>();
          break;
        }
      std::string tenant = c.entry.value("bearer_tenant", own);
      ASSERT_TRUE(auth::keyring_token_store()->store(tenant, bearer).has_value()) << "bearer for " << tenant;
    }
    if (c.entry.contains("personal_credential")) {
      const auto& pc = c.entry["personal_credential"];
      ASSERT_TRUE(auth::store_personal_credential(pc.at("tenant").get<std::string>(), pc.at("credential").get<std::string>())
                      .has_value());
    }
    if (member) {
      // The member's team session for the case's workspace (named as the workspace is), active.
      const std::string tenant = c.entry.value("bearer_tenant", args.value("tenantId", standin->seed().tenant_id));
      if (auto* restore = backend.app().state<auth::BootSessionRestore>()) restore->wait();
      standin::add_membership(standin->store(), {.user_id = *member, .tenant_id = tenant, .org_id = "org_01VELMORIADEV"});
      testing::sign_in_team(backend.app(), tenant, *member, static_cast<std::int64_t>(*auth::unix_seconds(context)));
      backend.app().state<auth::ActiveTenant>()->set(tenant);
    }
    // State the stand-in starts from, set through its control surface (never recorded).
    if (c.entry.contains("controls")) {
      httplib::Client control(runtime);
      for (const auto& step : c.entry["controls"]) {
        const std::string path = std::string(standin::kControlPrefix) + step.at("path").get<std::string>();
        auto sent = control.Post(path, substitute(step.value("json", Json::object()), bearer, runtime).dump(),
                                 "application/json");
        ASSERT_TRUE(sent && sent->status == 200) << path << ": " << (sent ? sent->body : "no answer");
      }
    }
    // Rows of the tenants index the case starts with, each with the fields it names; they replace
    // the row that storing the bearer wrote.
    if (c.entry.contains("tenants")) {
      auto seeded = auth::tenants_index()->update([&](auth::IndexFile& index) {
        index.tenants.clear();
        for (const auto& t : c.entry["tenants"]) {
          auth::TenantRow row;
          row.tenant_id = t.at("tenant_id").get<std::string>();
          row.label = row.tenant_id;
          if (t.contains("is_default_personal")) row.is_default_personal = t["is_default_personal"].get<bool>();
          if (t.contains("requires_personal_credential"))
            row.requires_personal_credential = t["requires_personal_credential"].get<bool>();
          if (t.contains("runtime_status")) row.runtime_status = t["runtime_status"].get<std::string>();
          row.awaiting_first_credential = t.value("awaiting_first_credential", false);
          index.tenants.push_back(std::move(row));
        }
        return true;
      });
      ASSERT_TRUE(seeded.has_value()) << "tenants index";
    }
    for (const auto& s : c.entry.value("scripts", Json::array())) standin->script(script_of(substitute(s, bearer, runtime)));

    HeadlessDriver driver(backend, writer);
    Json line{{"id", 1}, {"cmd", c.entry["command"]}};
    if (c.entry.contains("args")) line["args"] = args;
    driver.handle_line(line.dump());
    EXPECT_EQ(driver.finish(std::chrono::seconds(40)), 0u) << "the reply did not come in time";
    // A line of our own, so the case's app.log exists for the secret scan below.
    if (c.entry.contains("secrets")) log_line("[cases] {} answered", c.name);
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));

  // The reply and the events, line by line.
  std::optional<Json> reply;
  Json events = Json::array();
  std::istringstream lines(output.str());
  for (std::string text; std::getline(lines, text);) {
    auto j = Json::parse(text);
    if (j.contains("id")) reply = j;
    else if (j.contains("event")) events.push_back(Json{{"event", j["event"]}, {"payload", j["payload"]}});
  }
  ASSERT_TRUE(reply) << output.str();
  const Json expected = substitute(c.entry["reply"], bearer, runtime);
  if (expected.contains("err_prefix")) {
    ASSERT_TRUE(reply->contains("err")) << *reply;
    EXPECT_TRUE((*reply)["err"].get<std::string>().starts_with(expected["err_prefix"].get<std::string>())) << *reply;
  } else if (expected.contains("ok_match")) {
    ASSERT_TRUE(reply->contains("ok")) << *reply;
    testing::expect_matches(expected["ok_match"], (*reply)["ok"], "reply");
  } else {
    Json got = *reply;
    got.erase("id");
    EXPECT_EQ(got, expected) << "reply";
  }
  if (c.entry.contains("events")) {
    EXPECT_EQ(events, substitute(c.entry["events"], bearer, runtime)) << "events";
  }

  // Entered secrets reach neither the reply, the events, nor any file the back end wrote (its
  // app.log and audit log among them).
  if (c.entry.contains("secrets")) {
    testing::SecretScan scan;
    for (const auto& secret : c.entry["secrets"])
      scan.add("case secret", substitute(secret, bearer, runtime).get<std::string>());
    scan.scan("reply", reply->dump());
    scan.scan("events", events.dump());
    scan.scan_tree(home.path(), [](const std::filesystem::path&) { return true; });
    EXPECT_TRUE(scan.looked_at("app.log")) << "the back end wrote no app.log to scan";
    EXPECT_EQ(scan.findings(), std::vector<std::string>{});
  }

  // The requests the stand-in received, exactly.
  const auto received = standin->requests();
  const Json wanted = substitute(c.entry["requests"], bearer, runtime);
  ASSERT_EQ(received.size(), wanted.size()) << "requests received: " << [&] {
    Json all = Json::array();
    for (const auto& r : received) all.push_back(r.method + " " + r.target);
    return all.dump();
  }();
  for (std::size_t i = 0; i < received.size(); ++i) {
    const auto& got = received[i];
    const auto& want = wanted[i];
    SCOPED_TRACE("request " + std::to_string(i) + ": " + got.method + " " + got.target);
    EXPECT_EQ(got.method, want.at("method").get<std::string>());
    if (want.contains("target")) {
      EXPECT_EQ(got.target, want["target"].get<std::string>());
    }
    if (want.contains("path")) {
      EXPECT_EQ(got.path, want["path"].get<std::string>());
    }
    if (want.contains("headers"))
      for (auto it = want["headers"].begin(); it != want["headers"].end(); ++it) {
        if (it.value().is_null()) {
          EXPECT_EQ(got.header_count(it.key()), 0u) << it.key() << " must not be sent";
        } else {
          EXPECT_EQ(got.header(it.key()), std::optional<std::string>(it.value().get<std::string>())) << it.key();
        }
      }
    if (want.contains("json")) {
      auto body = Json::parse(got.body, nullptr, false);
      EXPECT_EQ(body, want["json"]) << got.body;
    }
    if (want.contains("body")) {
      EXPECT_EQ(got.body, want["body"].get<std::string>());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return test_name_of(param.param); });

}  // namespace
}  // namespace velmoria
