/*
 * Holds the untemplated part of the command table: error wording, JSON replies and the store of
 * entries. A value that cannot be written as JSON, or an exception caught from a body, becomes an
 * error reply. The store keeps owning pointers in entries_ and plain pointers by name in by_name_;
 * sorting moves only the owners, so the plain pointers stay valid.
 */
#include "ipc/command_table.h"

#include <algorithm>
#include <exception>

#include "core/lazy/lazy_binding.h"
#include "core/log.h"
#include "core/text/unicode_text.h"

namespace velmoria {

// Wraps the narrower texts below. A missing url gives "invalid args `url` for command `c`: command
// c missing required key url".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_state_text(std::string_view command, std::string_view state) {
  return fmt::format("state `{}` requested by command `{}` was never created", state, command);
}

std::string lower_camel_key(std::string_view snake) { return text::snake_to_lower_camel(snake); }

namespace command_detail {

// The fallback dump replaces invalid UTF-8 instead of throwing, so a bad message still yields a
// JSON string.
std::string json_text_of_string(std::string_view text) {
  auto dumped = dump_json(Json(std::string(text)));
  if (dumped) return std::move(*dumped);
  // The text itself cannot be written (invalid UTF-8): send the writer's own message instead.
  return Json(dumped.error().message).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply reply_ok(const Json& value) {
  auto dumped = dump_json(value);
  if (dumped) return Reply{true, std::move(*dumped)};
  return Reply{false, json_text_of_string(dumped.error().message)};
}

Reply thrown_body_reply(std::string_view command, std::exception_ptr thrown) {
  try {
    // Rethrowing lets the handlers sort by type. A null pointer throws nothing and gets the
    // general reply, unlogged.
    if (thrown) std::rethrow_exception(thrown);
  } catch (const lazy::LibraryUnavailable& e) {
    // A library the command needs could not be loaded: its sentence says which, and the mend.
    log_line("[command] {}: {}", command, e.what());
    return reply_error(e.what());
  } catch (const std::exception& e) {
    log_line("[command] {} body threw: {}", command, e.what());
  } catch (...) {
    log_line("[command] {} body threw an unknown exception", command);
  }
  // What was thrown goes to the log only; the caller learns just which command failed.
  return reply_error(IpcError::runtime(std::string(command) + " worker failed").display());
}

}  // namespace command_detail

CommandEntry& CommandTable::insert(std::unique_ptr<CommandEntry> entry) {
  if (by_name_.contains(entry->name())) fatal(fmt::format("command {} is declared twice", entry->name()));
  CommandEntry& ref = *entry;
  entries_.push_back(std::move(entry));
  // The key is a view of the entry's name, whose text is not copied and must outlive the table.
  by_name_.emplace(ref.name(), &ref);
  return ref;
}

void CommandTable::order_by(std::span<const std::string_view> names) {
  // Each entry's rank is looked up once, not at both sides of every comparison of the sort: the
  // look-ups were most of the registry's making at start-up.
  std::unordered_map<std::string_view, std::size_t> rank;
  rank.reserve(names.size());
  // emplace ignores repeats, so a name listed twice keeps its first rank.
  for (std::size_t i = 0; i < names.size(); ++i) rank.emplace(names[i], i);
  std::vector<std::pair<std::size_t, std::unique_ptr<CommandEntry>>> ranked;
  ranked.reserve(entries_.size());
  for (auto& entry : entries_) {
    auto it = rank.find(entry->name());
    // Unlisted entries share a rank past the last. With names b, a and entries x, a, y, b the
    // ranks are 2, 1, 2, 0, and the stable sort gives b, a, x, y.
    ranked.emplace_back(it == rank.end() ? names.size() : it->second, std::move(entry));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The loop above left null owners behind; ranked has one item per entry, so every slot is
  // refilled.
  for (std::size_t i = 0; i < ranked.size(); ++i) entries_[i] = std::move(ranked[i].second);
}

}  // namespace velmoria
