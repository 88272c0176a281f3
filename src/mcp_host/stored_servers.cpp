/*
 * Takes a tool server's configuration through validation, policy, secret storage, the registry
 * write and the start, and turns the outcome into an entry for display. The registry row carries
 * only the names of environment variables; their values live in the keyring and are joined to the
 * row again just before a start. Adding, removing, restarting and re-spawning at launch hold the
 * mutation lock while they stop and start servers, so these steps do not interleave. Start
 * outcomes go into the store's failure memory when it has one, and the listing reads them back for
 * servers that are not connected.
 */
#include "mcp_host/stored_servers.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <fmt/format.h>

#include "auth/services.h"
#include "core/context.h"
#include "core/log.h"
#include "core/text/given_name.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "mcp_host/command_line.h"
#include "mcp_host/secrets.h"
#include "mcp_host/start_failure_text.h"
#include "mcp_host/superhuman_docs.h"

namespace velmoria::mcp_host {

namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// The name in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  // Read as unsigned so that bytes of 0x80 and above, the parts of multi-byte UTF-8 characters, do
  // not compare as negative and fall under the control-character test; they are copied unchanged.
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

IpcError refusal(std::string text) { return IpcError::mcp(std::move(text)); }
// A refusal written for the member to read, path and all.
IpcError said_refusal(std::string text) { return IpcError::sentence(IpcError::Kind::Mcp, std::move(text)); }

IpcError server_name_refusal(text::GivenNameFault fault) {
  switch (fault) {
    case text::GivenNameFault::TooLong:
      return refusal(fmt::format("server name too long (max {} characters)", kMaxServerNameCharacters));
    case text::GivenNameFault::Control:
      return refusal("server name must not contain control characters");
    case text::GivenNameFault::Invisible:
      break;
  }
  return refusal("server name must not contain invisible or text-direction characters; type the name again without them");
}

// Writes to `out` only when the name is reserved, so the caller passes in a success value and
// tests it with TRY afterwards.
void require_generic_connector_name(std::string_view name, Expected<void, IpcError>& out) {
  if (is_reserved_superhuman_docs_name(name)) out = std::unexpected(said_refusal("Use this connection's Manage action."));
}

// The environment values in `config` are left out on purpose of the row's shape: it has room for
// the key names alone, which the caller works out first.
StoredMcpConfig row_of(const McpConfig& config, std::vector<std::string> env_keys, std::optional<std::string> catalog_id) {
  StoredMcpConfig row;
  row.name = config.name;
  row.command = config.command;
  row.args = config.args;
  row.cwd = config.cwd;
  row.env_keys = std::move(env_keys);
  row.transport = McpTransportKind::Stdio;
  row.catalog_id = std::move(catalog_id);
  return row;
}

}  // namespace

StoreContext process_store_context(McpHost& host) {
  // The registry is handed over as a function, so each operation asks for it when it runs and
  // answers that failure itself.
  return StoreContext{&host, [] { return mcp_registry(); }, auth::keyring(), process_governance_sources(),
                      process_start_failures()};
}

// Only surrounding whitespace and ASCII case are ignored here; unlike the GitHub check below, the
// hyphens must match exactly.
bool is_reserved_superhuman_docs_name(std::string_view name) {
  auto t = text::trim_unicode_whitespace(name);
  return text::ascii_iequals(t, "velmoria-superhuman-docs") || text::ascii_iequals(t, "velmoria-granola");
}

// Folds the name before comparing: ASCII letters go to lower case, digits stay, and each other
// character becomes one underscore however many bytes it has. "Velmoria-GitHub" and "velmoria
// github" both fold to "velmoria_github" and are reserved.
bool is_reserved_github_name(std::string_view name) {
  auto t = text::trim_unicode_whitespace(name);
  std::string folded;
  for (std::size_t i = 0; i < t.size();) {
    const auto unit = text::decode_utf8_at(t, i);
    const char c = t[i];
    // Setting bit 0x20 lowers an ASCII capital ('G' 0x47 becomes 'g' 0x67) and leaves a small
    // letter as it is.
    if (ascii_letter(c)) folded += static_cast<char>(c | 0x20);
    else if (ascii_digit(c)) folded += c;
    else folded += '_';
    // Moves on by at least one byte, so a decoded length of zero cannot keep the loop in place.
    i += unit.length > 0 ? unit.length : 1;
  }
  return folded == "velmoria_github";
}

bool is_dedicated_connector_config(const StoredMcpConfig& row) {
  return row.transport == McpTransportKind::SuperhumanDocs ||
         text::ascii_iequals(text::trim_unicode_whitespace(row.name), "velmoria-granola");
}

// Returns a cleaned copy and leaves the given configuration as it was. The first failed check
// decides the answer, and nothing is stored or started here. Callers must go on with the returned
// copy, since the name, command, arguments and working directory may differ from what was typed.
Expected<McpConfig, IpcError> validate_config(const McpConfig& config) {
  McpConfig out = config;
  if (text::trim_unicode_whitespace(config.name).empty()) return std::unexpected(refusal("server name is required"));
  auto given = text::normalise_given_name(config.name, kMaxServerNameCharacters);
  if (!given) return std::unexpected(server_name_refusal(given.error()));
  if (text::mixes_look_alike_scripts(*given))
    return std::unexpected(refusal(
        "server name mixes letters of scripts that pass for each other (such as Latin and Cyrillic) in one word; "
        "type it in one script"));
  out.name = std::move(*given);
  out.command = trimmed(config.command);
  if (out.command.empty()) return std::unexpected(refusal("server command is required"));
  // A whole command line typed in Command ("npx -y some-server") is the program and its words.
  // Given arguments mean the command is the program alone, and so does a program file that is
  // there under the whole text, spaces and all.
  std::error_code missing;
  // A slash is required so that a bare word such as "npx" is not taken for a file of that name in
  // the current directory. The error_code overload answers false on a file system error instead of
  // throwing.
  const bool program_file = out.command.find('/') != std::string::npos && std::filesystem::exists(out.command, missing);
  if (config.args.empty() && !program_file) {
    auto words = split_command_line(out.command);
    if (!words) return std::unexpected(refusal(std::move(words).error()));
    if (words->empty() || words->front().empty()) return std::unexpected(refusal("server command is required"));
    // For "npx -y some-server" the command becomes "npx" and the arguments "-y" and "some-server".
    // The check above guarantees a first word, so begin() + 1 is valid; a single word leaves the
    // arguments empty.
    out.command = std::move(words->front());
    out.args.assign(std::make_move_iterator(words->begin() + 1), std::make_move_iterator(words->end()));
  }
  // No shell reads the command, so "~" and $HOME stay as typed: said now, before a start that
  // could only report the program missing. A file of that very name is a program like any other.
  if (!std::filesystem::exists(out.command, missing))
    if (auto home_refusal = unexpanded_home(out.command, Context::process().var("HOME")))
      return std::unexpected(said_refusal(std::move(*home_refusal)));
  // Only the names are checked, never the values, and no message quotes a value. The empty test
  // comes first because the next check reads name[0]. "_KEY2" passes, "2KEY" and "MY-KEY" do not.
  for (const auto& [name, value] : config.env) {
    if (name.empty() || name.size() > 128)
      return std::unexpected(refusal("env var name must be 1-128 characters: " + quoted_name(name)));
    if (!ascii_letter(name[0]) && name[0] != '_')
      return std::unexpected(refusal("env var name must start with a letter or underscore: " + quoted_name(name)));
    if (!std::all_of(name.begin(), name.end(), [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; }))
      return std::unexpected(refusal("env var name must be [A-Za-z0-9_]: " + quoted_name(name)));
  }
  // A working directory of nothing but whitespace counts as none given.
  if (config.cwd) {
    auto cwd = trimmed(*config.cwd);
    out.cwd = cwd.empty() ? std::nullopt : std::optional<std::string>(cwd);
  }
  return out;
}

// Copies what the row says and then adds the start's outcome: either the tools with `connected`
// set, or the error text. A failed start is therefore still an entry, not an error.
McpServerEntry entry_from_start(const StoredMcpConfig& row, const Expected<McpHandle, IpcError>& start) {
  McpServerEntry entry;
  entry.name = row.name;
  entry.command = row.command;
  entry.args = row.args;
  entry.cwd = row.cwd;
  entry.transport = row.transport;
  entry.endpoint = row.endpoint;
  entry.tenant_id = row.tenant_id;
  entry.env_keys = row.env_keys;
  entry.catalog_id = row.catalog_id;
  if (start) {
    entry.connected = true;
    entry.tools = start->tools;
  } else {
    // The row knows only key names, so no values can be masked here; callers that hold the spawn
    // configuration pass the start through shown_start first.
    entry.error = shown_start_failure(start.error()).display();
  }
  return entry;
}

// The reverse of row_of: looks up the values of the row's env_keys in the keyring under the row's
// name. Any change to the secrets must be finished before this is called, or the server starts
// with the earlier ones.
McpConfig to_spawn_config(const StoredMcpConfig& row, const auth::Keyring& keyring) {
  McpConfig config;
  config.name = row.name;
  config.command = row.command;
  config.args = row.args;
  config.cwd = row.cwd;
  config.env = resolve_secrets(keyring, row.name, row.env_keys);
  config.catalog_id = row.catalog_id;
  return config;
}

// A program that started and answered the first request with a message that is no tool server's
// answer (`cat` echoes the request back): no tool server at all. One that writes a line that is not
// a message at all (a server printing a banner first) is kept, its row saying why, to be mended.
bool answered_not_as_tool_server(const IpcError& failure) {
  // Recognised by its wording, so this text must stay in step with the message the handshake
  // gives. It is searched for anywhere in the message, as other words may stand before it.
  return failure.without_kind_prefix().find("initialize: response had no result") != std::string::npos;
}

constexpr std::string_view kNotAToolServer =
    "The command {} started a program that did not answer as a tool server, so the server was not added. Check "
    "that the command starts a tool server (its instructions name the command to use), then add it again.";

// Adds a server or replaces the one of the same name. The checks come first and change nothing;
// then secrets, row and process change in that order, so each later failure knows what to put
// back. An ordinary failed start keeps the row and answers an entry with the error in it; only a
// program that did not answer as a tool server is rolled back.
Expected<McpServerEntry, IpcError> register_and_start(const StoreContext& store, const McpConfig& given) {
  auto config = TRY(validate_config(given));
  TRY(ensure_allowed(config, store.governance));
  if (is_reserved_superhuman_docs_name(config.name)) return std::unexpected(said_refusal("This name is reserved for a built-in connector"));
  if (is_reserved_github_name(config.name))
    return std::unexpected(said_refusal("This name is reserved for the built-in GitHub connection"));

  // Held until the function returns, start included, so the row read below is still the current
  // one when it is replaced or put back.
  std::lock_guard changes(mutation_lock());
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  auto existing = registry->get(config.name);
  if (!existing) return std::unexpected(existing.error().to_ipc());
  // A configuration with a catalog id may replace only a row with that same id; a row with another
  // id, or none, is refused. A configuration without an id passes, and keeps the row's id further
  // down.
  if (*existing && config.catalog_id && (*existing)->catalog_id != config.catalog_id)
    return std::unexpected(said_refusal(fmt::format(
        "Another server named {} is already registered on this computer, so nothing was changed.", (*existing)->name)));

  if (!*existing) {
    // A new name that reads as one already registered ("githуb" with a Cyrillic "у" beside
    // "github") would pass for it wherever servers are listed or chosen.
    auto rows = registry->read();
    if (!rows) return std::unexpected(rows.error().to_ipc());
    for (const auto& row : *rows)
      if (row.name != config.name && text::reads_alike(config.name, row.name))
        return std::unexpected(said_refusal(fmt::format(
            "This name reads the same as the server {} already registered on this computer, so nothing was changed; "
            "choose a name that reads differently.",
            row.name)));
  }

  const auto previous_keys = *existing ? (*existing)->env_keys : std::vector<std::string>{};
  // The previous keys let the plan cover variables that the new configuration no longer has. The
  // applied plan is kept because both failure paths below need its undo.
  const auto plan = plan_env_changes(config.env, previous_keys);
  auto applied = apply_plan(store.keyring, config.name, plan);
  if (!applied) return std::unexpected(refusal(applied.error()));

  // A replacement without a catalog id inherits the old row's, so editing a catalog server by hand
  // does not cut it off from its catalog entry.
  auto row = row_of(config, plan.final_keys(),
                    config.catalog_id ? config.catalog_id : (*existing ? (*existing)->catalog_id : std::nullopt));
  if (auto written = registry->upsert(row); !written) {
    // The old row stays; it must keep running with the secrets it had.
    if (auto undone = applied->undo(store.keyring); !undone)
      log_line("[mcp_secrets] could not restore the previous secrets of {}: {}", config.name, undone.error());
    return std::unexpected(written.error().to_ipc());
  }

  // The running server is stopped only now, after secrets and row are written, so a failure in
  // either leaves it running.
  store.host->stop_by_name(row.name);
  // Built from the row and the keyring rather than from `config`, so this first start uses what a
  // later restart will read.
  auto spawn = to_spawn_config(row, store.keyring);
  auto started = shown_start(store.host->start_scoped(spawn, std::nullopt), spawn);
  if (!started && answered_not_as_tool_server(started.error())) {
    // Never kept as a server that merely failed: the row and its secrets go back to what they were.
    store.host->stop_by_name(row.name);
    log_line("[mcp_host] {} did not answer as a tool server: {}", row.name, started.error().display());
    // Puts the old row back, or removes the row when the name was new. A failure here is only
    // logged, so the secrets are still undone and the caller still hears why the server was
    // refused.
    auto restored = *existing ? registry->upsert(**existing) : registry->remove(row.name);
    if (!restored) log_line("[mcp_host] could not put back the registry row of {}: {}", row.name, restored.error().display());
    if (auto undone = applied->undo(store.keyring); !undone)
      log_line("[mcp_secrets] could not restore the previous secrets of {}: {}", config.name, undone.error());
    if (*existing) {
      // Must follow the undo above: it reads the keyring, and the previous server has to start
      // with its previous values.
      auto before = to_spawn_config(**existing, store.keyring);
      auto again = shown_start(store.host->start_scoped(before, std::nullopt), before);
      // Records how the previous server's new start went, not the refused program's failure,
      // because the row that remains is the previous one.
      if (store.failures) store.failures->note(row.name, again);
    } else if (store.failures) {
      store.failures->forget(row.name);
    }
    return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, fmt::format(fmt::runtime(kNotAToolServer), row.command)));
  }
  if (store.failures) store.failures->note(row.name, started);
  return entry_from_start(row, started);
}

Expected<std::vector<McpServerEntry>, IpcError> list_servers(const StoreContext& store) {
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  auto rows = registry->read();
  if (!rows) return std::unexpected(rows.error().to_ipc());
  // One snapshot serves the whole list, so the rows are all compared against the same moment.
  const auto live = store.host->registered_server_tools();
  std::vector<McpServerEntry> out;
  for (const auto& row : *rows) {
    if (row.transport != McpTransportKind::Stdio) continue;
    // A placeholder failure is passed just to copy the row's fields into an entry that is not
    // connected; its error is cleared at once, and the real state is filled in below.
    auto entry = entry_from_start(row, std::unexpected(IpcError::mcp({})));
    entry.error.reset();
    // Connected means a session of this name whose child still runs: a server whose output
    // closed shows as not connected, so the member is offered Retry.
    auto found = std::find_if(live.begin(), live.end(), [&](const auto& s) { return s.name == row.name && s.connected; });
    if (found != live.end()) {
      entry.connected = true;
      for (const auto& tool : found->tools) entry.tools.push_back(tool_info(tool));
    } else if (store.failures) {
      // A server that could not start says why for as long as it stays stopped.
      entry.error = store.failures->last(row.name);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// A name without a row is not refused: any process of that name is still stopped and the registry
// removal still runs. With a row, the order is process, secrets, row; when scrubbing fails the row
// stays, so its key names are there for another attempt.
Expected<void, IpcError> remove_server(const StoreContext& store, const std::string& name) {
  Expected<void, IpcError> generic;
  require_generic_connector_name(name, generic);
  TRY(generic);
  std::lock_guard changes(mutation_lock());
  if (is_reserved_github_name(name))
    return std::unexpected(said_refusal("GitHub's connection follows your GitHub sign-in in Settings, Connections"));
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  auto row = registry->get(name);
  if (!row) return std::unexpected(row.error().to_ipc());
  if (*row) {
    if (is_dedicated_connector_config(**row))
      return std::unexpected(said_refusal("Use the Superhuman Docs connector's Disconnect action"));
    store.host->stop_by_name(name);
    // The row is the only record of which items exist, so the items go first.
    if (auto scrubbed = scrub_secrets(store.keyring, name, (*row)->env_keys); !scrubbed)
      return std::unexpected(refusal(scrubbed.error()));
  } else {
    store.host->stop_by_name(name);
  }
  if (auto removed = registry->remove(name); !removed) return std::unexpected(removed.error().to_ipc());
  // Reached only once the row is gone, so a removal that failed keeps the last start failure
  // readable.
  if (store.failures) store.failures->forget(name);
  return {};
}

// Starts the server again from its stored row, with no new input to validate. A missing row, a
// dedicated connector or a policy refusal is an error; a start that fails is answered as an entry
// carrying its reason.
Expected<McpServerEntry, IpcError> restart_server(const StoreContext& store, const std::string& name) {
  Expected<void, IpcError> generic;
  require_generic_connector_name(name, generic);
  TRY(generic);
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  auto row = registry->get(name);
  if (!row) return std::unexpected(row.error().to_ipc());
  if (!*row) return std::unexpected(refusal(fmt::format("no MCP server registered as `{}`", name)));
  if (is_dedicated_connector_config(**row)) return std::unexpected(said_refusal("Use the Superhuman Docs connector's Retry action"));
  auto spawn = to_spawn_config(**row, store.keyring);
  // Today's policy decides, before anything running is stopped.
  TRY(ensure_allowed(spawn, store.governance));
  std::lock_guard changes(mutation_lock());
  store.host->stop_by_name(name);
  auto started = shown_start(store.host->start_scoped(spawn, std::nullopt), spawn);
  if (store.failures) store.failures->note((*row)->name, started);
  return entry_from_start(**row, started);
}

// Moves catalog servers run through "uvx" behind the others. Re-spawning starts rows one after
// another, so these cannot hold up the rest. With A and C managed and B not, the order A, B, C
// becomes B, A, C.
std::vector<StoredMcpConfig> launch_order(std::vector<StoredMcpConfig> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const StoredMcpConfig& a, const StoredMcpConfig& b) {
    auto managed = [](const StoredMcpConfig& r) { return r.catalog_id && trimmed(r.command) == "uvx"; };
    // True only when `a` is not managed and `b` is; two rows of the same sort compare equal, and
    // the stable sort keeps their registry order.
    return !managed(a) && managed(b);
  });
  return rows;
}

void respawn_stored_servers(const StoreContext& store, std::stop_token stop) {
  // Held for the whole run, so adding, removing or restarting a server waits until the launch
  // starts are done.
  std::lock_guard changes(mutation_lock());
  auto registry = store.registry();
  // Joins the two ways of failing, no registry or an unreadable one, into one result so that a
  // single branch logs both.
  Expected<std::vector<StoredMcpConfig>, RegistryError> rows =
      registry ? registry->read() : Expected<std::vector<StoredMcpConfig>, RegistryError>(std::unexpected(registry.error()));
  if (!rows) {
    log_line("[mcp_host] could not read persisted MCP registry: {}", rows.error().display());
    return;
  }
  if (rows->empty()) return;
  log_line("[mcp_host] re-spawning {} persisted MCP server(s) on launch", rows->size());
  // Resolved once for all rows. If it fails nothing is started, built-in connections included, and
  // no failure is noted for any server.
  auto resolution = resolve_governing_policies(store.governance);
  if (!resolution) {
    log_line("[mcp_host] refusing to re-spawn any persisted MCP server — MCP policy could not be resolved: {}",
             resolution.error().display());
    return;
  }
  for (const auto& row : launch_order(std::move(*rows))) {
    // A stop request takes effect between servers; those already started are left running.
    if (stop.stop_requested()) return;
    Expected<McpHandle, IpcError> started = std::unexpected(IpcError::mcp({}));
    if (is_dedicated_connector_config(row)) {
      // A built-in connection applies its own checks instead of the team policy's.
      started = shown_start(start_stored(store, row), {});
    } else {
      auto spawn = to_spawn_config(row, store.keyring);
      if (auto allowed = ensure_allowed_with(spawn, *resolution); !allowed) {
        // Masked here with this server's own values, because note_refusal receives no environment
        // to mask with.
        const IpcError refused = shown_start_failure(allowed.error(), spawn.env);
        log_line("[mcp_host] refusing to re-spawn '{}' — MCP policy: {}", row.name, refused.display());
        if (store.failures) store.failures->note_refusal(row.name, refused);
        continue;
      }
      started = shown_start(store.host->start_scoped(spawn, std::nullopt), spawn);
    }
    if (store.failures) store.failures->note(row.name, started);
    if (started) log_line("[mcp_host] re-spawned '{}' ({} tool(s))", row.name, started->tools.size());
    else log_line("[mcp_host] failed to re-spawn '{}': {}", row.name, started.error().display());
  }
}

}  // namespace velmoria::mcp_host
