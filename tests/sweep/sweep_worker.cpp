// One worker of the fault sweep: a back end in a home of its own, with the seeded member signed in
// against the stand-ins of the hosted runtime, the identity provider and the model providers, each
// behind a fault proxy. It makes one fault happen, sends the plan's commands through the headless
// driver one after the other, ends the fault, and then asks the plan's healing command.
//
//   velmoria_sweep_worker --schema <home>   the exported command schema
//   velmoria_sweep_worker <plan.json>       runs the plan
//
// The plan: {"fault", "home", "commands": [{"id","cmd","args"}], "heal": {"cmd","args"},
// "wait_ms"}. Standard output carries JSON lines: {"setup":"ok"} or {"skip":"why"}, then
// {"begin":id} before each command, {"line":<the driver's line>} for every reply (the healing
// command's "heal-fault" while the fault lasts, when the plan's "expect" names "fails_under_fault"),
// on a full disk {"vault_check":{"id","kind","changes"}} after each vault relocated there,
// {"healed":true} once the fault is over, the healing command's "heal-0" and "heal-1" replies, and
// finally {"done":…} with the state files that no longer read and the files that keep a credential
// planted in a failing service's body. Standard error gets "[sweep] begin
// <id>" too, so a sanitizer report there follows the command that caused it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/backend.h"
#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_bridge.h"
#include "core/json.h"
#include "headless_driver.h"
#include "schema/schema_json.h"
#include "standins/idp/idp_standin.h"
#include "standins/models/models_standin.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/fault_proxy.h"
#include "support/full_disk.h"
#include "support/machine_sign_in.h"
#include "support/planted_credentials.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex report_mutex;

void report(const Json& line) {
  std::lock_guard lock(report_mutex);
  const std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void note(const std::string& text) {
  std::fprintf(stderr, "[sweep] %s\n", text.c_str());
  std::fflush(stderr);
}

// The driver's output as lines, read on a thread of its own; replies are kept by id.
class DriverOutput {
 public:
  DriverOutput() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this] { read_loop(); });
  }
  ~DriverOutput() {
    close_write();
    thread_.join();
    ::close(fds_[0]);
  }
  int write_fd() const { return fds_[1]; }
  void close_write() {
    if (fds_[1] >= 0) ::close(std::exchange(fds_[1], -1));
  }
  // Waits until the reply with `id` came (true) or the time is up.
  bool wait_for(const std::string& id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return answered_.contains(id); });
  }
  std::size_t answered() {
    std::lock_guard lock(mutex_);
    return answered_.size();
  }

 private:
  void read_loop() {
    std::string buffer;
    char chunk[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        take(buffer.substr(0, end));
        buffer.erase(0, end + 1);
      }
    }
    if (!buffer.empty()) take(buffer);
  }
  void take(const std::string& line) {
    auto j = Json::parse(line, nullptr, false);
    // Events and the driver's own questions are not replies; only replies are reported.
    if (!j.is_discarded() && j.is_object() && !j.contains("id")) return;
    report(Json{{"line", line}});
    if (j.is_discarded() || !j.is_object()) return;
    std::lock_guard lock(mutex_);
    answered_.insert(j["id"].is_string() ? j["id"].get<std::string>() : j["id"].dump());
    arrived_.notify_all();
  }

  int fds_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::set<std::string> answered_;
};

// A full disk: a small tmpfs as the home, filled up once the member is signed in.
class FullDisk {
 public:
  static std::optional<std::string> mount_home(const fs::path& home) { return testing::mount_small_tmpfs(home, "16m"); }
  explicit FullDisk(fs::path home) : filler_(std::move(home) / ".filler") {}
  void fill() { testing::fill_disk(filler_); }
  void heal() { fs::remove(filler_); }

 private:
  fs::path filler_;
};

// Vaults in the home, made before the disk fills: a relocation of their machinery on the full disk
// must refuse with the disk-full sentence and leave each folder byte for byte as it was.
struct VaultOnFullDisk {
  std::string kind;
  fs::path folder;
  std::map<std::string, std::string> before;
};

std::vector<VaultOnFullDisk> make_vaults(const fs::path& home) {
  std::vector<VaultOnFullDisk> vaults;
  for (std::string kind : {"fresh", "repository"}) {
    const fs::path folder = home / ("Vault " + kind);
    fs::create_directories(folder / ".smart-env");
    std::ofstream(folder / "CLAUDE.md") << "notes\n";
    std::ofstream(folder / "note.md") << "a note\n";
    std::ofstream(folder / ".smart-env" / "index.json") << "{}";
    if (kind == "repository") {
      const std::string git = "git -C '" + folder.string() + "' -c user.name=sweep -c user.email=sweep@velmoria.test ";
      if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -qm first >/dev/null 2>&1").c_str()) != 0)
        continue;
    }
    vaults.push_back({kind, folder, testing::every_byte(folder)});
  }
  return vaults;
}

// A read-only home: a read-only view of the folder mounted over it once the member is signed in
// (files already open for writing keep their own view), taken away again when the fault ends.
bool cover_home_read_only(const fs::path& home) {
  return ::mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, home.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
void uncover_home(const fs::path& home) { ::umount2(home.c_str(), MNT_DETACH); }

// Every JSON state file under `home` that no longer reads as JSON, and the temporary files a write
// left behind.
Json broken_state_files(const fs::path& home) {
  Json broken = Json::array();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    const auto name = it->path().filename().string();
    if (name.ends_with(".json")) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (Json::parse(text.str(), nullptr, false).is_discarded())
        broken.push_back(Json{{"path", fs::relative(it->path(), home).string()}, {"bytes", text.str().size()}});
    }
  }
  return broken;
}

// Every file under `home` that holds a planted credential, by path and the credential's name. The
// scan is bounded: at most 64 MiB of a file and 512 MiB in all are read (a full disk's filler is
// passed over).
Json planted_credentials_kept(const fs::path& home) {
  constexpr std::uintmax_t kFileBytes = 64u << 20, kAllBytes = 512u << 20;
  Json found = Json::array();
  std::uintmax_t read = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator() && read < kAllBytes; it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec) || it->path().filename() == ".filler") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::min({it->file_size(ec), kFileBytes, kAllBytes - read})), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    read += bytes.size();
    for (const auto& planted : testing::kPlantedCredentials)
      if (bytes.find(planted.value) != std::string::npos)
        found.push_back(Json{{"path", fs::relative(it->path(), home).string()}, {"credential", planted.name}});
  }
  return found;
}

std::string id_text(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

int print_schema(const fs::path& home) {
  auto env = testing::home_environment(home);
  Context context(env, std::make_shared<SystemClock>());
  std::ostringstream sink;
  auto writer = std::make_shared<LineWriter>(sink);
  Backend backend(context, writer, testing::test_backend_options());
  const std::string schema = schema::to_json(backend.registry().descriptions, backend.registry().types).dump();
  backend.shutdown();
  std::fwrite(schema.data(), 1, schema.size(), stdout);
  return 0;
}

int run_plan(const Json& plan) {
  const std::string fault = plan.at("fault").get<std::string>();
  const fs::path home = plan.at("home").get<std::string>();
  const auto wait = std::chrono::milliseconds(plan.value("wait_ms", 8000));
  fs::create_directories(home);
  // The process's own home is the plan's too: what reads it (the vault's sidecar, for one) stays
  // in this home, on its faults. Set before any thread starts.
  ::setenv("HOME", home.c_str(), 1);

  const bool disk_full = fault == "disk_full", read_only = fault == "disk_read_only";
  if (disk_full || read_only) {
    std::optional<std::string> why = testing::own_mount_namespace();
    if (!why && disk_full) why = FullDisk::mount_home(home);
    if (why) {
      report(Json{{"skip", *why}});
      return 0;
    }
  }

  auto runtime = standin::RuntimeStandin::start().value();
  auto idp = standin::idp::IdpStandin::start().value();
  auto models = standin::models::ModelsStandin::start().value();
  const auto port_of = [](const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); };
  testing::FaultProxy runtime_proxy(runtime->port());
  testing::FaultProxy idp_proxy(idp->port());
  testing::FaultProxy models_proxy(port_of(models->api_url()));
  testing::FaultProxy ollama_proxy(models->ollama_port());
  // Every failing body carries planted credentials: a gateway's page for the hosted services, a
  // provider's refusal for the models.
  runtime_proxy.set_failure_reply("text/html", testing::planted_credential_page());
  idp_proxy.set_failure_reply("text/html", testing::planted_credential_page());
  models_proxy.set_failure_reply("application/json", testing::planted_credential_body());
  ollama_proxy.set_failure_reply("application/json", testing::planted_credential_body());

  auto env = testing::home_environment(home);
  env->set("VELMORIA_RUNTIME_URL", runtime_proxy.base_url());
  env->set("VELMORIA_IDP_URL", idp_proxy.base_url());
  env->set("WORKOS_CLIENT_ID", idp->client_id());
  for (const char* provider : {"VELMORIA_ANTHROPIC_API_URL", "VELMORIA_OPENAI_API_URL", "VELMORIA_GEMINI_API_URL"})
    env->set(provider, models_proxy.base_url());
  env->set("VELMORIA_OLLAMA_PORT", std::to_string(ollama_proxy.port()));
  env->set("VELMORIA_LMSTUDIO_PORT", std::to_string(models->lmstudio_port()));
  // The deadlines the code lets a test shorten, below the proxy's stall.
  for (const char* limit : {"VELMORIA_HOME_CALL_LIMIT_MS", "VELMORIA_DESK_CALL_LIMIT_MS", "VELMORIA_SALES_CALL_LIMIT_MS",
                            "VELMORIA_GIT_LIMIT_MS", "VELMORIA_AGENT_CONSENT_TIMEOUT_MS"})
    env->set(limit, "1000");
  env->set("VELMORIA_DISABLE_HANG_WATCHDOG", "1");
  env->set("VELMORIA_DISABLE_BOOT_WATCHDOG", "1");
  const Json extra_env = plan.value("env", Json::object());
  for (const auto& [name, value] : extra_env.items()) env->set(name, value.get<std::string>());
  Context context(env, std::make_shared<SystemClock>());

  auto output = std::make_unique<DriverOutput>();
  auto writer = std::make_shared<LineWriter>(output->write_fd());
  auto secrets = std::make_shared<auth::MemorySecretStore>();
  auto dialogs = std::make_shared<ScriptedDialogs>();
  auto options = testing::test_backend_options(std::make_shared<RecordingOpener>(), secrets);
  options.register_window_plugins = [dialogs](AppHandle& app) { app.manage<Dialogs>(dialogs); };
  std::optional<Backend> backend;
  backend.emplace(context, writer, std::move(options));

  // The seeded member, signed in: the workspace's bearer in the keyring, the member's team session
  // active, the workspace the active one.
  const std::string tenant = runtime->seed().tenant_id;
  const std::string member = runtime->seed().user_id;
  auto sign_in = [&] {
    if (auto* restore = backend->app().state<auth::BootSessionRestore>()) restore->wait();
    if (!auth::keyring_token_store()->store(tenant, runtime->seed().bearer)) return false;
    testing::sign_in_team(backend->app(), tenant, member, static_cast<std::int64_t>(*auth::unix_seconds(context)));
    backend->app().state<auth::ActiveTenant>()->set(tenant);
    return true;
  };
  if (!sign_in()) {
    report(Json{{"setup", "the member could not be signed in"}});
    return 1;
  }

  // The fault.
  std::optional<FullDisk> full;
  std::vector<VaultOnFullDisk> vaults;
  std::vector<testing::FaultProxy*> proxies;
  std::optional<testing::ProxyFault> proxy_fault;
  const auto family = fault.substr(0, fault.find('_'));
  if (family == "runtime") proxies = {&runtime_proxy};
  else if (family == "idp") proxies = {&idp_proxy};
  else if (family == "models") proxies = {&models_proxy, &ollama_proxy};
  const auto kind = fault.substr(fault.find('_') + 1);
  if (!proxies.empty()) {
    proxy_fault = kind == "refused" ? testing::ProxyFault::Refuse
                  : kind == "500"   ? testing::ProxyFault::Status500
                  : kind == "slow"  ? testing::ProxyFault::Stall
                  : kind == "cut"   ? testing::ProxyFault::Cut
                                    : testing::ProxyFault::Pass;
    for (auto* p : proxies) p->set(*proxy_fault);
  } else if (fault == "keyring_locked") {
    secrets->fail_everything(auth::BackendCode::NeedsUnlock);
  } else if (disk_full) {
    vaults = make_vaults(home);
    full.emplace(home);
    full->fill();
  } else if (read_only) {
    if (!cover_home_read_only(home)) {
      report(Json{{"skip", std::string("the home cannot be made read-only (") + std::strerror(errno) + ")"}});
      return 0;
    }
  } else if (fault != "none") {
    report(Json{{"setup", "unknown fault " + fault}});
    return 1;
  }
  report(Json{{"setup", "ok"}});

  HeadlessDriver driver(*backend, writer);
  driver.set_dialogs(dialogs);
  for (const auto& command : plan.at("commands")) {
    const std::string id = id_text(command.at("id"));
    report(Json{{"begin", id}});
    note("begin " + id + " " + command.at("cmd").get<std::string>());
    Json line{{"id", command.at("id")}, {"cmd", command.at("cmd")}, {"args", command.value("args", Json::object())}};
    driver.handle_line(line.dump());
    output->wait_for(id, wait);
  }

  // The vaults' machinery relocated on the full disk; what changed in each folder is reported.
  for (std::size_t i = 0; i < vaults.size(); ++i) {
    const std::string id = "vault-" + std::to_string(i);
    report(Json{{"begin", id}});
    note("begin " + id + " vault_relocate_machinery");
    driver.handle_line(Json{{"id", id},
                            {"cmd", "vault_relocate_machinery"},
                            {"args", {{"vaultPath", vaults[i].folder.string()}, {"dryRun", false}}}}
                           .dump());
    output->wait_for(id, wait);
    report(Json{{"vault_check",
                 {{"id", id}, {"kind", vaults[i].kind},
                  {"changes", testing::byte_changes(vaults[i].before, testing::every_byte(vaults[i].folder))}}}});
  }

  // The healing command while the fault lasts, when the plan wants it to fail then; asked after the
  // plan's commands, once the member is signed in again (a command of the plan may have signed out).
  const bool heal_under_fault = plan.contains("heal") && plan["heal"].is_object() &&
                                plan["heal"].value("expect", Json::object()).value("fails_under_fault", false);
  if (heal_under_fault) {
    if (!sign_in()) report(Json{{"resign", "the member could not be signed in again"}});
    const std::string id = "heal-fault";
    report(Json{{"begin", id}});
    note("begin " + id);
    driver.handle_line(
        Json{{"id", id}, {"cmd", plan["heal"].at("cmd")}, {"args", plan["heal"].value("args", Json::object())}}.dump());
    output->wait_for(id, wait);
  }

  // The fault ends; the member signs in again (a command of the plan may have signed out).
  for (auto* p : proxies) p->set(testing::ProxyFault::Pass);
  if (fault == "keyring_locked") secrets->fail_everything(std::nullopt);
  if (full) full->heal();
  if (read_only) uncover_home(home);
  note("healed");
  report(Json{{"healed", true}});
  // What is still in flight finishes first (bounded), so the heal command is asked on a calm back end.
  const std::size_t sent = plan.at("commands").size() + (heal_under_fault ? 1 : 0);
  for (auto until = std::chrono::steady_clock::now() + 20s;
       output->answered() < sent && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  if (!sign_in()) report(Json{{"resign", "the member could not be signed in again"}});

  if (plan.contains("heal")) {
    for (int round = 0; round < 2; ++round) {
      const std::string id = "heal-" + std::to_string(round);
      report(Json{{"begin", id}});
      note("begin " + id);
      driver.handle_line(Json{{"id", id}, {"cmd", plan["heal"].at("cmd")}, {"args", plan["heal"].value("args", Json::object())}}.dump());
      output->wait_for(id, wait);
    }
  }
  const std::size_t cut = driver.finish(10s);
  backend->shutdown();
  backend.reset();
  output->close_write();
  output.reset();
  int served = 0;
  for (auto* p : proxies) served += p->connections();
  report(Json{{"done",
               {{"cut_off", cut},
                {"fault_connections", served},
                {"broken_state_files", broken_state_files(home)},
                {"planted_credentials_kept", planted_credentials_kept(home)}}}});
  return 0;
}

}  // namespace
}  // namespace velmoria

int main(int argc, char** argv) {
  using namespace velmoria;
  if (argc == 3 && std::string_view(argv[1]) == "--schema") return print_schema(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmoria_sweep_worker <plan.json> | --schema <home>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto plan = Json::parse(text.str(), nullptr, false);
  if (plan.is_discarded()) {
    std::fprintf(stderr, "the plan does not read as JSON\n");
    return 2;
  }
  return run_plan(plan);
}
