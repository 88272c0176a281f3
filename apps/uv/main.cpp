// The application's own `uv` and `uvx`, installed beside its executable. They do only what the
// tool-server host uses, on the system's python3 and its venv module (nothing is downloaded):
//
//   uv python install VERSION       makes (or confirms) a virtual environment in
//                                   $UV_PYTHON_INSTALL_DIR; VERSION is recorded, not enforced
//   uvx [--python VERSION] [--from SPEC] ENTRY ARGS...
//                                   installs SPEC (default: ENTRY) with pip into a virtual
//                                   environment under $UV_TOOL_DIR, then runs its ENTRY program;
//                                   VERSION, as for `uv python install`, is not enforced
//
// Standard output belongs to the program uvx runs (a tool server speaks on it), so everything
// these programs and pip print goes to standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

bool is_executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path); }

fs::path find_in_path(const std::string& name) {
  std::string path = env_or("PATH", "/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      fs::path candidate = fs::path(path.substr(start, end - start)) / name;
      if (is_executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Runs argv with its standard output sent to our standard error; answers its exit status.
int run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::fprintf(stderr, "could not run %s\n", argv[0].c_str());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

fs::path base_python() {
  // The managed interpreter once it exists, else the system's.
  fs::path managed = fs::path(env_or("UV_PYTHON_INSTALL_DIR", "")) / "bin" / "python3";
  if (!managed.parent_path().parent_path().empty() && is_executable(managed)) return managed;
  return find_in_path("python3");
}

int python_install(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uv python install: a version is required\n");
    return 2;
  }
  const std::string dir = env_or("UV_PYTHON_INSTALL_DIR", "");
  if (dir.empty()) {
    std::fprintf(stderr, "uv python install: UV_PYTHON_INSTALL_DIR is not set\n");
    return 2;
  }
  if (is_executable(fs::path(dir) / "bin" / "python3")) {
    std::fprintf(stderr, "Python is already installed in %s\n", dir.c_str());
    return 0;
  }
  fs::path python = find_in_path("python3");
  if (python.empty()) {
    std::fprintf(stderr, "uv python install: python3 was not found on PATH\n");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(fs::path(dir).parent_path(), ec);
  int status = run({python.string(), "-m", "venv", dir});
  if (status != 0) std::fprintf(stderr, "uv python install: python3 -m venv %s failed\n", dir.c_str());
  return status;
}

// "pkg==1.2" -> "pkg": the program name a bare spec installs.
std::string entry_of(std::string_view spec) {
  auto cut = spec.find_first_of("=<>!~[@; ");
  return std::string(spec.substr(0, cut));
}

std::string folder_name_of(std::string_view spec) {
  std::string out;
  for (char c : spec) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "_" : out;
}

int uvx(const std::vector<std::string>& args) {
  std::string spec;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--from" && i + 1 < args.size()) spec = args[++i];
    else if (a.starts_with("--from=")) spec = a.substr(7);
    else if (a == "--python" && i + 1 < args.size()) ++i;  // the system's python3 serves every version
    else if (a.starts_with("--python=")) continue;
    else if (a == "--") {
      ++i;
      break;
    } else if (a.starts_with("-")) {
      std::fprintf(stderr, "uvx: unsupported option %s\n", a.c_str());
      return 2;
    } else break;
  }
  if (i >= args.size()) {
    std::fprintf(stderr, "uvx: a program to run is required\n");
    return 2;
  }
  std::string entry = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (spec.empty()) {
    spec = entry;
    entry = entry_of(entry);
  }
  const fs::path tools = env_or("UV_TOOL_DIR", env_or("HOME", "/tmp") + "/.local/share/uv/tools");
  const fs::path env = tools / folder_name_of(spec);
  std::error_code ec;
  fs::create_directories(tools, ec);
  if (ec) {
    std::fprintf(stderr, "uvx: cannot create %s: %s\n", tools.c_str(), ec.message().c_str());
    return 1;
  }
  // One installer per environment at a time.
  const std::string lock_path = env.string() + ".lock";
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  const fs::path program = env / "bin" / entry;
  const fs::path ready = env / ".installed";
  if (!fs::exists(ready)) {
    fs::remove_all(env, ec);
    fs::path python = base_python();
    if (python.empty()) {
      std::fprintf(stderr, "uvx: python3 was not found on PATH\n");
      return 1;
    }
    if (run({python.string(), "-m", "venv", env.string()}) != 0) {
      std::fprintf(stderr, "uvx: could not create the environment for %s\n", spec.c_str());
      fs::remove_all(env, ec);
      return 1;
    }
    if (run({(env / "bin" / "python3").string(), "-m", "pip", "install", "--disable-pip-version-check", "--no-input",
             "--quiet", spec}) != 0) {
      std::fprintf(stderr, "uvx: could not install %s\n", spec.c_str());
      fs::remove_all(env, ec);
      return 1;
    }
    FILE* mark = std::fopen(ready.c_str(), "w");
    if (mark) std::fclose(mark);
  }
  if (lock >= 0) ::close(lock);
  if (!is_executable(program)) {
    std::fprintf(stderr, "uvx: %s does not provide a program named %s\n", spec.c_str(), entry.c_str());
    return 1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : rest) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::perror("uvx: exec");
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string self = fs::path(argv[0]).filename().string();
  if (self == "uvx") return uvx(args);
  if (args.size() >= 2 && args[0] == "python" && args[1] == "install")
    return python_install(std::vector<std::string>(args.begin() + 2, args.end()));
  if (!args.empty() && args[0] == "tool" && args.size() >= 2 && args[1] == "run")
    return uvx(std::vector<std::string>(args.begin() + 2, args.end()));
  std::fprintf(stderr, "uv: only `uv python install VERSION` and `uv tool run` are provided by this build\n");
  return 2;
}
