/*
 * Loads, changes and saves the list of servers kept as one JSON file, and converts a single
 * server's configuration to and from JSON. Loading runs from the file's bytes through a UTF-8
 * check, a parse that looks for repeated keys and a field-by-field read into RegistryFile; saving
 * runs back through registry_to_text into an atomic write. get, read, upsert and remove each load
 * the file anew. The folder comes from resolved_dir, which prefers a pinned one. Failures carry a
 * kind, so a file that cannot be read is told apart from one with wrong content.
 */
#include "mcp_host/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/context.h"
#include "core/io_sentence.h"
#include "core/state_file.h"
#include "core/text/utf8.h"

namespace velmoria::mcp_host {
namespace fs = std::filesystem;

namespace {

using ReadResult = Expected<void, std::string>;

std::string type_error(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

ReadResult read_string(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(type_error(value, "a string"));
  out = value.get<std::string>();
  return {};
}

ReadResult read_optional_string(const Json& value, std::optional<std::string>& out) {
  // A null clears the field; row_to_json writes an unset one as null, so the two round-trip.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return std::unexpected(type_error(value, "a string or null"));
  out = value.get<std::string>();
  return {};
}

ReadResult read_strings(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return std::unexpected(type_error(value, "a sequence"));
  // Items before a wrong one stay in `out`; read_row gives the whole row up on an error, so a
  // half-filled list is not used.
  out.clear();
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(type_error(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

ReadResult read_transport(const Json& value, McpTransportKind& out) {
  if (!value.is_string()) return std::unexpected(type_error(value, "`stdio` or `superhuman_docs`"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == "stdio") out = McpTransportKind::Stdio;
  else if (text == "superhuman_docs") out = McpTransportKind::SuperhumanDocs;
  else return std::unexpected(fmt::format("unknown variant `{}`, expected `stdio` or `superhuman_docs`", text));
  return {};
}

ReadResult read_version(const Json& value, std::uint32_t& out) {
  // 0 to 4294967295 pass; -1, 4294967296 and 1.0 are refused. The sign is checked while the value
  // is still signed, before it is read as unsigned.
  if (!value.is_number_integer() || (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) ||
      value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(type_error(value, "u32"));
  out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return {};
}

// A row's fields in their positional order.
constexpr std::array<std::string_view, 9> kRowFields{"name",      "command",  "args",      "cwd",       "env_keys",
                                                     "transport", "endpoint", "tenant_id", "catalog_id"};

// `index` is a position in kRowFields, so the cases and that array have to change together. The
// last field, 8, falls to default, as would an index past the end; read_row passes none.
ReadResult read_row_field(std::size_t index, const Json& value, StoredMcpConfig& row) {
  switch (index) {
    case 0: return read_string(value, row.name);
    case 1: return read_string(value, row.command);
    case 2: return read_strings(value, row.args);
    case 3: return read_optional_string(value, row.cwd);
    case 4: return read_strings(value, row.env_keys);
    case 5: return read_transport(value, row.transport);
    case 6: return read_optional_string(value, row.endpoint);
    case 7: return read_optional_string(value, row.tenant_id);
    default: return read_optional_string(value, row.catalog_id);
  }
}

// Takes a row either as an object or as an array in kRowFields order. `["a","b"]` is a full row
// named a with command b, the rest left at their defaults; `["a"]` fails for the missing command.
Expected<StoredMcpConfig, std::string> read_row(const Json& value) {
  StoredMcpConfig row;
  // Tells a field that was given from one that was not, which the value alone cannot: an empty
  // name is accepted, an absent one is an error.
  std::array<bool, kRowFields.size()> seen{};
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      auto it = std::find(kRowFields.begin(), kRowFields.end(), key);
      if (it == kRowFields.end()) continue;  // unknown keys are skipped
      auto index = static_cast<std::size_t>(it - kRowFields.begin());
      auto read = read_row_field(index, member, row);
      if (!read) return std::unexpected(fmt::format("field `{}`: {}", key, read.error()));
      seen[index] = true;
    }
  } else if (value.is_array()) {
    if (value.size() > kRowFields.size())
      return std::unexpected(fmt::format("invalid length {}, expected at most {} elements", value.size(), kRowFields.size()));
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto read = read_row_field(i, value[i], row);
      if (!read) return std::unexpected(fmt::format("field `{}`: {}", kRowFields[i], read.error()));
      seen[i] = true;
    }
  } else {
    return std::unexpected(type_error(value, "struct StoredMcpConfig"));
  }
  if (!seen[0]) return std::unexpected(std::string("missing field `name`"));
  if (!seen[1]) return std::unexpected(std::string("missing field `command`"));
  return row;
}

// The file also has two shapes: an object with version and servers, or an array with the version
// first and the rows second. Either part may be absent, so `{}` and `[]` both read as a file
// without servers.
Expected<RegistryFile, std::string> read_file_value(const Json& value) {
  RegistryFile file;
  auto read_servers = [&](const Json& servers) -> ReadResult {
    if (!servers.is_array()) return std::unexpected(type_error(servers, "a sequence"));
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto row = read_row(servers[i]);
      if (!row) return std::unexpected(fmt::format("servers[{}]: {}", i, row.error()));
      file.servers.push_back(std::move(*row));
    }
    return {};
  };
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      ReadResult read;
      if (key == "version") read = read_version(member, file.version);
      else if (key == "servers") read = read_servers(member);
      else continue;
      // Errors from servers already start with their index, as in `servers[2]:`, so only those of
      // version get the field name here.
      if (!read) return std::unexpected(key == "version" ? fmt::format("field `version`: {}", read.error()) : read.error());
    }
    return file;
  }
  if (value.is_array()) {
    if (value.size() > 2) return std::unexpected(fmt::format("invalid length {}, expected at most 2 elements", value.size()));
    if (value.size() > 0) {
      auto read = read_version(value[0], file.version);
      if (!read) return std::unexpected(fmt::format("field `version`: {}", read.error()));
    }
    if (value.size() > 1) TRY(read_servers(value[1]));
    return file;
  }
  return std::unexpected(type_error(value, "struct RegistryFile"));
}

// Writes the fields of kRowFields, unset ones as null. A field added there has to be added here
// too, or a load followed by a save would lose it.
Json row_to_json(const StoredMcpConfig& row) {
  auto optional = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["name"] = row.name;
  out["command"] = row.command;
  out["args"] = row.args;
  out["cwd"] = optional(row.cwd);
  out["env_keys"] = row.env_keys;
  out["transport"] = row.transport == McpTransportKind::Stdio ? "stdio" : "superhuman_docs";
  out["endpoint"] = optional(row.endpoint);
  out["tenant_id"] = optional(row.tenant_id);
  out["catalog_id"] = optional(row.catalog_id);
  return out;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A static inside a function is made on first use, so the lock exists even if start-up code
// elsewhere pins the folder very early.
std::mutex& dir_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<fs::path>& pinned_dir() {
  static std::optional<fs::path> dir;
  return dir;
}

}  // namespace

std::string RegistryError::display() const {
  switch (kind) {
    case Kind::Filesystem: return "mcp registry filesystem error: " + detail;
    case Kind::Malformed: return "malformed mcp server registry: " + detail;
    case Kind::NoFolder: break;
  }
  return "could not resolve app data directory";
}

// One lock for the process, which load, save, upsert and remove do not take themselves. A caller
// that must keep another thread's change from falling between a load and its save holds it around
// the whole step.
std::mutex& mutation_lock() {
  static std::mutex mutex;
  return mutex;
}

// Reports a repeated key where the plain parser would quietly keep one of its values. A stack
// holds one set of seen keys for each open object, and depth counts objects only, not arrays. In
// `{"a":{"b":1,"b":2}}` the outer object is depth 0 and the inner one 1: repeat_ok_depth 1 accepts
// the text, 0 answers duplicate field `b`.
Expected<Json, std::string> parse_json_unique_keys(std::string_view text, int repeat_ok_depth) {
  if (auto checked = check_json_text(text); !checked) return std::unexpected(checked.error().message);
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> repeated;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && static_cast<int>(keys.size()) - 1 != repeat_ok_depth &&
            !keys.back().insert(parsed.get<std::string>()).second && !repeated)
          repeated = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    auto value = Json::parse(text.begin(), text.end(), callback);
    if (repeated) return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string registry_to_text(const RegistryFile& file) {
  Json out = Json::object();
  out["version"] = file.version;
  Json servers = Json::array();
  for (const auto& row : file.servers) servers.push_back(row_to_json(row));
  out["servers"] = std::move(servers);
  return out.dump(2);
}

Expected<RegistryFile, RegistryError> registry_from_text(std::string_view text) {
  // Blank text is an empty registry, not malformed JSON, so a file of no bytes reads like a file
  // that is not there: version 0, no servers.
  if (is_blank(text)) return RegistryFile{0, {}};
  auto json = parse_json_unique_keys(text);
  if (!json) return std::unexpected(RegistryError{RegistryError::Kind::Malformed, json.error()});
  auto file = read_file_value(*json);
  if (!file) return std::unexpected(RegistryError{RegistryError::Kind::Malformed, file.error()});
  return std::move(*file);
}

Expected<RegistryFile, RegistryError> Registry::load() const {
  const auto path = file();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int err = errno;
    // Only a file that is not there reads as empty: any other failure (a folder that cannot be
    // searched, a link to a disk that is not mounted) would make the next write drop every row.
    struct stat link {};
    // stat follows the link and lstat does not: if only lstat succeeds, the name is there but its
    // target is missing.
    const bool dangling_link = err == ENOENT && ::lstat(path.c_str(), &link) == 0;
    if (err == ENOENT && !dangling_link) return RegistryFile{0, {}};
    return std::unexpected(RegistryError{RegistryError::Kind::Filesystem,
                                         logged_io_sentence(IoError::from_errno("stat " + path.string(), err)), true});
  }
  auto text = read_state_bytes(path);
  if (!text) return std::unexpected(RegistryError{RegistryError::Kind::Filesystem, logged_io_sentence(text.error()), true});
  // Text that is not UTF-8 failed to be read as text, like any other read failure.
  if (!text::is_valid_utf8(*text))
    return std::unexpected(RegistryError{RegistryError::Kind::Filesystem, IoError::from_errno("read " + path.string(), EILSEQ).display()});
  return registry_from_text(*text);
}

Expected<void, RegistryError> Registry::save(const RegistryFile& registry) const {
  std::error_code ec;
  create_private_folders(folder_, ec);
  if (ec)
    return std::unexpected(RegistryError{RegistryError::Kind::Filesystem,
                                         logged_io_sentence(IoError{"create " + folder_.string(), ec.value()}), true});
  std::string text;
  try {
    // Made before the file is touched. dump throws on a string that is not valid UTF-8, and the
    // file on disk then stays as it was.
    text = registry_to_text(registry);
  } catch (const Json::exception& e) {
    return std::unexpected(RegistryError{RegistryError::Kind::Malformed, e.what()});
  }
  auto written = write_file_atomic(file(), text, 0600);
  if (!written) return std::unexpected(RegistryError{RegistryError::Kind::Filesystem, logged_io_sentence(written.error()), true});
  return {};
}

Expected<std::vector<StoredMcpConfig>, RegistryError> Registry::read() const {
  auto file = TRY(load());
  // Rows of the same name keep their file order. Only the returned list is sorted; the file keeps
  // its own order.
  std::stable_sort(file.servers.begin(), file.servers.end(),
                   [](const StoredMcpConfig& a, const StoredMcpConfig& b) { return a.name < b.name; });
  return std::move(file.servers);
}

Expected<std::optional<StoredMcpConfig>, RegistryError> Registry::get(std::string_view name) const {
  auto file = TRY(load());
  // The first of several rows with one name wins, the same row that upsert replaces. A name not
  // found is an empty optional, not an error.
  for (auto& row : file.servers)
    if (row.name == name) return std::optional<StoredMcpConfig>(std::move(row));
  return std::optional<StoredMcpConfig>{};
}

Expected<void, RegistryError> Registry::upsert(const StoredMcpConfig& row) const {
  // A failed load returns here, before save, so a file that could not be read is not overwritten
  // with a single row.
  auto file = TRY(load());
  auto it = std::find_if(file.servers.begin(), file.servers.end(), [&](const auto& r) { return r.name == row.name; });
  // Replaced where it stands, so the row keeps its place; a new one goes last.
  if (it != file.servers.end()) *it = row;
  else file.servers.push_back(row);
  return save(file);
}

Expected<void, RegistryError> Registry::remove(std::string_view name) const {
  auto file = TRY(load());
  // Takes out every row of that name. A name that matches nothing is no error: the same rows are
  // saved again.
  std::erase_if(file.servers, [&](const auto& r) { return r.name == name; });
  return save(file);
}

void pin_registry_dir(const fs::path& folder) {
  // A second call replaces the first folder. mcp_registry asks for the folder on each call, so it
  // follows the pin from then on.
  std::lock_guard lock(dir_mutex());
  pinned_dir() = folder;
}

Expected<fs::path, RegistryError> resolved_dir() {
  {
    // The path is copied out under the lock. The block ends before resolve_app_data, so the lock
    // is not held while the folder is looked up.
    std::lock_guard lock(dir_mutex());
    if (pinned_dir()) return *pinned_dir();
  }
  auto folder = resolve_app_data(Context::process());
  if (!folder) return std::unexpected(RegistryError{RegistryError::Kind::NoFolder, {}});
  return *folder;
}

Expected<Registry, RegistryError> mcp_registry() { return Registry(TRY(resolved_dir())); }

}  // namespace velmoria::mcp_host

namespace velmoria {

// Reads name and command as required and the rest as optional, where null means the same as absent
// and keeps the default. Other keys are ignored. Nothing half-read gets out, as `out` is returned
// only at the end.
JsonResult<mcp_host::McpConfig> JsonCodec<mcp_host::McpConfig>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct McpConfig"));
  mcp_host::McpConfig out;
  auto member = [&](std::string_view key) -> const Json* {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
  };
  auto failed = [](std::string_view key, const JsonReadError& e) {
    return std::unexpected(JsonReadError{fmt::format("field `{}`: {}", key, e.message)});
  };
  // These do not go through `member`, so a null is handed to the string codec instead of counting
  // as a missing field.
  for (std::string_view key : {"name", "command"}) {
    auto it = j.find(key);
    if (it == j.end()) return std::unexpected(JsonReadError{fmt::format("missing field `{}`", key)});
    auto text = JsonCodec<std::string>::read(*it);
    if (!text) return failed(key, text.error());
    (key == "name" ? out.name : out.command) = std::move(*text);
  }
  if (const Json* args = member("args")) {
    auto read = JsonCodec<std::vector<std::string>>::read(*args);
    if (!read) return failed("args", read.error());
    out.args = std::move(*read);
  }
  if (const Json* env = member("env")) {
    auto read = JsonCodec<std::map<std::string, std::string>>::read(*env);
    if (!read) return failed("env", read.error());
    out.env = std::move(*read);
  }
  for (std::string_view key : {"cwd", "catalog_id"}) {
    if (const Json* value = member(key)) {
      auto text = JsonCodec<std::string>::read(*value);
      if (!text) return failed(key, text.error());
      (key == "cwd" ? out.cwd : out.catalog_id) = std::move(*text);
    }
  }
  return out;
}

// Writes an unset cwd or catalog_id as null, which read takes as absent, so an unset value
// survives the round trip.
Json JsonCodec<mcp_host::McpConfig>::write(const mcp_host::McpConfig& value) {
  Json out = Json::object();
  out["name"] = value.name;
  out["command"] = value.command;
  out["args"] = value.args;
  out["cwd"] = value.cwd ? Json(*value.cwd) : Json(nullptr);
  out["env"] = JsonCodec<std::map<std::string, std::string>>::write(value.env);
  out["catalog_id"] = value.catalog_id ? Json(*value.catalog_id) : Json(nullptr);
  return out;
}

}  // namespace velmoria
