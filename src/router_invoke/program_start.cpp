/*
 * Turns a program that failed to start into one finished sentence saying what is missing and what
 * to do next. program_start_refusal works from the error of an attempted launch, program_not_found
 * from a search of the PATH, and both build a MachineProviderDenied error with the help of
 * missing_interpreter. Both check causes in a fixed order and tell the first that explains the
 * failure. The sentences come from a table of templates, and is_program_start_sentence later
 * recognises them by matching text against that same table. Answers describe the file system at
 * the moment of the call, so two looks may differ.
 */
#include "router_invoke/program_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/own_program.h"
#include "router/path_resolver.h"
#include "router_invoke/account_descriptors.h"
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
// The program's name as typed in a terminal, when no folder of the PATH holds one by that name.
constexpr std::string_view kProgramNotFound =
    "{} could not start: no program named {} is on this computer now. Install it again, or choose another model, "
    "then try again.";
// The program, then the interpreter its first line names.
constexpr std::string_view kInterpreterMissing =
    "{} could not start: {} runs with {}, which is not on this computer any more. Install the program again, or "
    "choose another model, then try again.";

// is_program_start_sentence knows a sentence only through this table, so a new template must be
// added here too; one left out would still be told but no longer recognised. The array's size is
// written out and has to grow with it.
constexpr std::array<std::string_view, 6> kShapes = {kInstallIncomplete, kProgramMissing,  kProgramNotRunnable,
                                                      kCouldNotStart,     kProgramNotFound, kInterpreterMissing};

// Fills a template with two holes, the name first. fmt::runtime puts off the check of the template
// until the call, and a third hole would make fmt throw, so kInterpreterMissing is formatted by
// its users and not passed here.
ProviderError told(std::string_view shape, std::string_view name, std::string_view value) {
  return ProviderError::machine_provider_denied(fmt::format(fmt::runtime(shape), name, value));
}

// The launcher's path where the installation keeps it: what a reinstall puts back.
std::string installed_launcher_path() {
  // When the running program's own path, or the helper path derived from it, is unknown, the
  // launcher's bare name stands in, so the sentence still names something.
  const auto self = own_program();
  const auto path = self ? shell::bundled_helper_path(*self, shell::kJailExecName) : std::nullopt;
  return program_excerpt(path ? path->string() : std::string(shell::kJailExecName));
}

// Whether `text` is `shape` with some text, never none, for each "{}".
bool fits(std::string_view text, std::string_view shape) {
  // Cuts the shape at its holes: "{} could not start: {} is missing" gives "", " could not start:
  // " and " is missing". The text must begin with the first piece, hold the middle ones in order
  // and end with the last.
  std::vector<std::string_view> pieces;
  for (std::size_t hole = shape.find("{}"); hole != std::string_view::npos; hole = shape.find("{}")) {
    pieces.push_back(shape.substr(0, hole));
    shape.remove_prefix(hole + 2);
  }
  pieces.push_back(shape);
  if (!text.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Searching from at + 1 leaves at least one character for the hole. With at = 0, the text "
    // could not start: x" has its piece at index 0, the search begins at 1 and misses it, so an
    // empty name does not fit. The leftmost match is enough, as it leaves the most text for the
    // pieces after it.
    const std::size_t found = text.find(pieces[i], at + 1);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  // Strictly greater, so the last hole also holds a character and the closing piece cannot overlap
  // the one matched before it.
  return text.size() > at + pieces.back().size() && text.ends_with(pieces.back());
}

// The first line of `program`, when it is a script's "#!" line; empty otherwise. Read without waiting
// on a FIFO and at most a short line.
std::string hash_bang_line(const fs::path& program) {
  // O_NOCTTY keeps a terminal device from becoming this process's controlling terminal, which
  // matters because the kind of file is not known until after the open.
  const int fd = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  std::string line;
  // The type is asked of the open descriptor and not of the path, so the file that is checked is
  // the one that is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A failed read gives -1 and is turned away here as well. A file holding just "#!" gives 2 and
    // counts as having no such line.
    if (got > 2 && buffer[0] == '#' && buffer[1] == '!') {
      std::string_view text(buffer + 2, static_cast<std::size_t>(got) - 2);
      line = std::string(text.substr(0, text.find('\n')));
    }
  }
  ::close(fd);
  return line;
}

// The words are views into `line`, which must outlive them. A carriage return separates words as a
// blank does, so a line ending in CRLF gives no word with a "\r" at its end.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    // Trailing blanks leave end == at, and then no empty word is added.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// stat follows symbolic links, so a link to an executable file counts and a dangling one does not.
// The regular-file test is needed beside X_OK, which a folder can pass too.
bool runnable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first entry named `name` in the folders of `path_list` that exists at all, runnable or not.
std::optional<fs::path> first_named(std::string_view path_list, std::string_view name) {
  // A name with a slash is already a path, so it is not looked for in the folders.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (;;) {
    // With "/a:/b" the first round takes "/a" and drops three characters; the second finds no
    // colon, takes all of "/b" and ends the loop.
    const auto colon = path_list.find(':');
    const std::string_view folder = path_list.substr(0, colon);
    // An empty entry, as in "/a::/b", is skipped and not taken for the current folder.
    if (!folder.empty()) {
      fs::path candidate = fs::path(std::string(folder)) / std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

// Checks two levels: the path right after "#!", then, if that is env, the program env is asked to
// run. A file that cannot be read yields an empty line and so gives none, just as a binary does.
std::optional<std::string> missing_interpreter(const fs::path& program, std::string_view path_list) {
  const std::string line = hash_bang_line(program);
  const auto words = words_of(line);
  if (words.empty()) return std::nullopt;
  const fs::path interpreter(std::string(words.front()));
  if (!runnable_file(interpreter)) return std::string(words.front());
  // "#!/usr/bin/env node": the program is the first word after env's options, looked for on the PATH.
  if (interpreter.filename() != "env") return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // Options and NAME=value settings stand before the program: in "#!/usr/bin/env -S A=1 node
    // x.js" the loop passes over -S and A=1 and judges node. It does not reach x.js, since the
    // first word that is neither ends the function.
    if (word.starts_with('-') || word.find('=') != std::string_view::npos) continue;
    if (word.find('/') != std::string_view::npos)
      return runnable_file(fs::path(std::string(word))) ? std::nullopt : std::optional<std::string>(word);
    const auto found = first_named(path_list, word);
    if (found && runnable_file(*found)) return std::nullopt;
    return std::string(word);
  }
  return std::nullopt;
}

// Searches again after a lookup has failed and names the cause: no entry at all, an entry that
// cannot be run, or a script without its interpreter.
ProviderError program_not_found(std::string_view name, std::string_view program_name, std::string_view path_list) {
  const auto found = first_named(path_list, program_name);
  if (!found) return told(kProgramNotFound, name, program_excerpt(program_name));
  if (!runnable_file(*found)) return told(kProgramNotRunnable, name, program_excerpt(found->string()));
  if (auto interpreter = missing_interpreter(*found, path_list))
    return ProviderError::machine_provider_denied(fmt::format(fmt::runtime(kInterpreterMissing), name,
                                                              program_excerpt(found->string()),
                                                              program_excerpt(*interpreter)));
  // Runnable after all (it came back since the look): the member tries again.
  return told(kCouldNotStart, name, "it was not found when the run began");
}

ProviderError program_not_found(const Context& context, std::string_view name, router::CliKind kind) {
  return program_not_found(name, router::program_name(kind), router::effective_path(context));
}

// A kind without a case here, such as Ollama, goes by its command name.
std::string_view program_known_as(router::CliKind kind) {
  switch (kind) {
    case router::CliKind::Claude: return "Claude Code";
    case router::CliKind::Codex: return "Codex";
    case router::CliKind::Gemini: return "Gemini CLI";
    default: return router::program_name(kind);
  }
}

// Walks the kinds in a fixed order and stops at the first that is used but not found: with both
// claude and codex gone, the sentence is about claude.
std::optional<IpcError> gone_program_refusal(const Context& context, const ProgramUse& used) {
  const router::DefaultProbeEnv env(context);
  for (router::CliKind kind : {router::CliKind::Claude, router::CliKind::Codex, router::CliKind::Gemini}) {
    if (!used(kind) || env.which(router::program_name(kind))) continue;
    return IpcError::sentence(IpcError::Kind::Shell, program_not_found(context, program_known_as(kind), kind).text());
  }
  return std::nullopt;
}

// The returned function holds `context` by reference, so the context must outlive it.
ProgramUse member_program_use(const Context& context) {
  return [&context](router::CliKind kind) {
    if (router::found_before(kind)) return true;
    // A linked account of the program's kind is the member relying on it, found this run or not.
    const accounts::ProviderDescriptor* descriptor = kind == router::CliKind::Claude  ? &accounts::CLAUDE
                                                     : kind == router::CliKind::Codex ? &accounts::CODEX
                                                                                      : nullptr;
    // A kind without a descriptor here, Gemini for one, counts as used only through found_before.
    if (!descriptor) return false;
    const auto registry = descriptor->registry_path(context);
    std::error_code ec;
    // An empty registry file, or one of two bytes such as a bare "{}", does not count as a linked
    // account.
    return registry && fs::is_regular_file(*registry, ec) && fs::file_size(*registry, ec) > 2;
  };
}

LauncherLookup installed_launcher() {
  return [] { return shell::resolve_jail_exec(); };
}

// ProfileNotFound and SpawnFailed are the kinds told here; for the others the answer is none and
// run_failure takes over. The launcher is ruled out before the program is examined. An empty
// `program` skips the file checks and goes straight to the launcher's reason.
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
  // Folders are tested apart, because access with X_OK succeeds on a folder that may be entered.
  if (!program.empty() && (fs::is_directory(status) || ::access(program.c_str(), X_OK) != 0))
    return told(kProgramNotRunnable, name, program_excerpt(program.string()));
  // A script whose "#!" interpreter is gone fails to start as if it were gone itself.
  if (auto interpreter = program.empty() ? std::nullopt : missing_interpreter(program, router::effective_path(Context::process())))
    return ProviderError::machine_provider_denied(fmt::format(fmt::runtime(kInterpreterMissing), name,
                                                              program_excerpt(program.string()),
                                                              program_excerpt(*interpreter)));
  // kCouldNotStart puts its own full stop after the reason, so the detail loses its own: "No such
  // file. " becomes "No such file".
  std::string reason = program_excerpt(error.detail());
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  // An empty reason would leave a hole with nothing in it, and `fits` would then not recognise the
  // sentence.
  if (reason.empty()) reason = "no reason was given";
  return told(kCouldNotStart, name, reason);
}

ProviderError run_failure(std::string_view name, const fs::path& program, const shell::ShellError& error) {
  if (auto failed = program_start_refusal(name, program, error)) return std::move(*failed);
  return runner_failure(error);
}

// Judges by form alone. Rewording a template means that sentences written with the old wording no
// longer fit.
bool is_program_start_sentence(std::string_view text) {
  for (std::string_view shape : kShapes)
    if (fits(text, shape)) return true;
  return false;
}

}  // namespace velmoria::router_invoke
