#include "router_invoke/program_start.h"

#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/own_program.h"
#include "router_invoke/subscription_drivers.h"
#include "shell/sandbox/profile.h"

namespace velmoria::router_invoke {

namespace fs = std::filesystem;

namespace {

// Each with "{}" for the program's name, then a path or the launcher's reason; the page keeps the
// Spanish of each.
constexpr std::string_view kInstallIncomplete =
    "{} could not start: {} is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.";
constexpr std::string_view kProgramMissing =
    "{} could not start: {} is not on this computer any more. Install it again, or choose another model, then try "
    "again.";
constexpr std::string_view kProgramNotRunnable =
    "{} could not start: {} is not a program this computer may run. Install it again, or choose another model, then "
    "try again.";
constexpr std::string_view kCouldNotStart =
    "{} could not start on this computer: {}. Try again; if it keeps happening, choose another model.";

constexpr std::array<std::string_view, 4> kShapes = {kInstallIncomplete, kProgramMissing, kProgramNotRunnable,
                                                      kCouldNotStart};

ProviderError told(std::string_view shape, std::string_view name, std::string_view value) {
  return ProviderError::machine_provider_denied(fmt::format(fmt::runtime(shape), name, value));
}

// The launcher's path where the installation keeps it: what a reinstall puts back.
std::string installed_launcher_path() {
  const auto self = own_program();
  const auto path = self ? shell::bundled_helper_path(*self, shell::kJailExecName) : std::nullopt;
  return program_excerpt(path ? path->string() : std::string(shell::kJailExecName));
}

// Whether `text` is `shape` with some text, never none, for each "{}".
bool fits(std::string_view text, std::string_view shape) {
  std::vector<std::string_view> pieces;
  for (std::size_t hole = shape.find("{}"); hole != std::string_view::npos; hole = shape.find("{}")) {
    pieces.push_back(shape.substr(0, hole));
    shape.remove_prefix(hole + 2);
  }
  pieces.push_back(shape);
  if (!text.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t found = text.find(pieces[i], at + 1);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  return text.size() > at + pieces.back().size() && text.ends_with(pieces.back());
}

}  // namespace

LauncherLookup installed_launcher() {
  return [] { return shell::resolve_jail_exec(); };
}

std::optional<ProviderError> program_start_refusal(std::string_view name, const fs::path& program,
                                                   const shell::ShellError& error, const LauncherLookup& launcher) {
  using Kind = shell::ShellError::Kind;
  if (error.kind() == Kind::ProfileNotFound) return told(kInstallIncomplete, name, program_excerpt(error.detail()));
  if (error.kind() != Kind::SpawnFailed) return std::nullopt;
  // Who knows is the lookup that found nothing: the jail never ran, so neither did the program.
  if (!launcher()) return told(kInstallIncomplete, name, installed_launcher_path());
  std::error_code ec;
  const auto status = fs::status(program, ec);
  if (!program.empty() && !fs::exists(status)) return told(kProgramMissing, name, program_excerpt(program.string()));
  if (!program.empty() && (fs::is_directory(status) || ::access(program.c_str(), X_OK) != 0))
    return told(kProgramNotRunnable, name, program_excerpt(program.string()));
  std::string reason = program_excerpt(error.detail());
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) reason = "no reason was given";
  return told(kCouldNotStart, name, reason);
}

ProviderError run_failure(std::string_view name, const fs::path& program, const shell::ShellError& error) {
  if (auto failed = program_start_refusal(name, program, error)) return std::move(*failed);
  return runner_failure(error);
}

bool is_program_start_sentence(std::string_view text) {
  for (std::string_view shape : kShapes)
    if (fits(text, shape)) return true;
  return false;
}

}  // namespace velmoria::router_invoke
