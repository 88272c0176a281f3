#include "headless_driver.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "core/text/base64.h"
#include "ipc/plain_request.h"

namespace velmoria {

// ---- the writer ---------------------------------------------------------------------------------

void LineWriter::write_line(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::lock_guard lock(mutex_);
  write_out(whole);
}

void LineWriter::write_owned_line(std::string line) {
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  write_out(line);
}

LineWriter::~LineWriter() {
  std::lock_guard lock(mutex_);
  flush_held();
}

void LineWriter::hold() {
  std::lock_guard lock(mutex_);
  if (!stream_) holding_ = true;
}

void LineWriter::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  flush_held();
}

void LineWriter::flush_held() {
  if (held_.empty()) return;
  write_all(held_);
  held_.clear();
  if (held_.capacity() > 4 * kBatchBytes) held_ = std::string();  // one large event's room goes with it
}

void LineWriter::write_out(std::string_view bytes) {
  if (!holding_) {
    flush_held();
    write_all(bytes);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (held_.empty()) held_since_ = now;
  if (held_.size() + bytes.size() > kBatchBytes) {
    flush_held();
    held_since_ = now;
    if (bytes.size() >= kBatchBytes) return write_all(bytes);  // large enough to go by itself
  }
  held_.append(bytes);
  if (now - held_since_ >= kHoldLimit) flush_held();
}

void LineWriter::write_all(std::string_view bytes) {
  if (stream_) {
    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream_->flush();
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads the output any more: nothing to tell
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LineWriter::emit(std::string_view event, const Json& payload) {
  // The same bytes as dumping {"event":…,"payload":…}, written into one buffer without copying
  // the payload into a line object first (steps carry whole file texts).
  std::string line = R"({"event":)";
  auto append = [&line](const Json& value) {
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(line), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
  };
  append(Json(std::string(event)));
  line.append(R"(,"payload":)");
  append(payload);
  line.append("}\n");
  std::lock_guard lock(mutex_);
  write_out(line);
}

Expected<void, std::string> LineOpener::open_url(const std::string& url) {
  out_->write_line(Json{{"open_url", url}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

Expected<void, std::string> LineOpener::reveal_folder(const std::string& path) {
  out_->write_line(Json{{"reveal_folder", path}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

Expected<void, std::string> LineOpener::open_path(const std::filesystem::path& path) {
  out_->write_line(Json{{"open_path", path.string()}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

Expected<void, std::string> LineOpener::reveal_item(const std::filesystem::path& path) {
  out_->write_line(Json{{"reveal_item", path.string()}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

Expected<void, std::string> ScriptedDialogs::message(std::string, std::string, Level, std::function<void()> dismissed) {
  if (dismissed) dismissed();
  return {};
}

void ScriptedDialogs::pick_folder(std::string, Chosen chosen) {
  pick_folder([chosen = std::move(chosen)](FileChoice choice) { chosen(std::move(choice.local)); });
}

void ScriptedDialogs::pick_folder(FileChosen chosen) {
  FileChoice choice;
  {
    std::lock_guard lock(mutex_);
    if (!folder_choices_.empty()) {
      choice = std::move(folder_choices_.front());
      folder_choices_.pop_front();
    }
  }
  chosen(std::move(choice));
}

void ScriptedDialogs::save_file(std::string, std::string, Chosen chosen) { chosen(std::nullopt); }

void ScriptedDialogs::pick_file(FileChosen chosen) {
  std::optional<std::filesystem::path> choice;
  {
    std::lock_guard lock(mutex_);
    if (!file_choices_.empty()) {
      choice = std::move(file_choices_.front());
      file_choices_.pop_front();
    }
  }
  chosen(FileChoice{choice.has_value(), std::move(choice)});
}

void ScriptedDialogs::pick_file(std::string title, std::vector<FileFilter> filters, FileChosen chosen) {
  std::shared_ptr<LineWriter> out;
  {
    std::lock_guard lock(mutex_);
    out = out_;
  }
  if (out) {
    Json listed = Json::array();
    for (const auto& filter : filters) listed.push_back(Json{{"name", filter.name}, {"extensions", filter.extensions}});
    Json picker = Json::object();
    picker["kind"] = "open_file";
    picker["title"] = title;
    picker["filters"] = std::move(listed);
    out->write_line(Json{{"dialog", picker}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  pick_file(std::move(chosen));
}

void ScriptedDialogs::queue_file_choice(std::optional<std::filesystem::path> choice) {
  std::lock_guard lock(mutex_);
  file_choices_.push_back(std::move(choice));
}

void ScriptedDialogs::ask(std::string title, std::string message, std::vector<std::string> labels,
                          Answered answered) {
  std::optional<std::optional<std::string>> queued;
  std::shared_ptr<LineWriter> out;
  {
    std::lock_guard lock(mutex_);
    if (!dialog_answers_.empty()) {
      queued = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
    out = out_;
  }
  if (out) {
    Json question = Json::object();
    question["title"] = title;
    question["message"] = message;
    question["buttons"] = labels;
    out->write_line(Json{{"dialog", question}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  if (!queued) return answered(Answer{});
  answered(Answer{true, std::move(*queued)});
}

void ScriptedDialogs::queue_dialog_answer(std::optional<std::string> label) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(label));
}

void ScriptedDialogs::set_writer(std::shared_ptr<LineWriter> out) {
  std::lock_guard lock(mutex_);
  out_ = std::move(out);
}

void ScriptedDialogs::queue_folder_choice(std::optional<FileChoice> choice) {
  std::lock_guard lock(mutex_);
  folder_choices_.push_back(choice ? std::move(*choice) : FileChoice{});
}

// ---- reading one line ---------------------------------------------------------------------------

namespace {

// "%XX" as its byte; anything else as it is.
std::string percent_decoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A path, or a URI as the picker gives it: "file:///path" names a local folder, any other URI
// (sftp://, smb://, …) one that has no local path.
Dialogs::FileChoice scripted_folder(const std::string& text) {
  constexpr std::string_view file_scheme = "file://";
  if (text.starts_with(file_scheme)) {
    std::string_view rest = std::string_view(text).substr(file_scheme.size());
    if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    if (rest.starts_with('/')) return {true, std::filesystem::path(percent_decoded(rest))};
    return {true, std::nullopt};
  }
  const auto colon = text.find("://");
  if (colon != std::string::npos && colon > 0) return {true, std::nullopt};
  return {true, std::filesystem::path(text)};
}

std::string text_json(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string reply_line(std::string_view id, bool ok, std::string_view json) {
  std::string line;
  line.reserve(id.size() + json.size() + 17);  // and the line feed
  line += "{\"id\":";
  line += id;
  line += ok ? ",\"ok\":" : ",\"err\":";
  line += json;
  line += '}';
  return line;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One member of a line's top-level object: its key decoded, its value as it was written.
struct Member {
  std::string key;
  std::string_view value;
};

// The members of `text`, a JSON object the parser has accepted, in the order written. The
// parser keeps one value per key, so what each key was given and how it was written (an id's
// digits) is read here; nothing on text that is not such an object. With `partial`, for text the
// parser never read (the start of a line, a line too large to parse): the members written whole
// before the text ends or stops being an object.
std::optional<std::vector<Member>> members_of(std::string_view text, bool partial = false) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_space = [&] {
    while (i < n && is_json_space(text[i])) ++i;
  };
  // From an opening quote to just past the closing one.
  auto skip_string = [&]() -> bool {
    for (++i; i < n; ++i) {
      if (text[i] == '\\') ++i;
      else if (text[i] == '"') return ++i, true;
    }
    return false;
  };
  std::vector<Member> members;
  auto fail = [&]() -> std::optional<std::vector<Member>> {
    if (partial) return members;
    return std::nullopt;
  };
  skip_space();
  if (i >= n || text[i++] != '{') return fail();
  for (;;) {
    skip_space();
    if (i < n && text[i] == '}') return members;
    if (i >= n || text[i] != '"') return fail();
    const std::size_t key_start = i;
    if (!skip_string()) return fail();
    std::string_view raw_key = text.substr(key_start, i - key_start);
    Member member;
    if (raw_key.find('\\') == std::string_view::npos) {
      member.key = std::string(raw_key.substr(1, raw_key.size() - 2));
    } else {
      auto decoded = parse_json(raw_key);
      if (!decoded || !decoded->is_string()) return fail();
      member.key = decoded->get<std::string>();
    }
    skip_space();
    if (i >= n || text[i++] != ':') return fail();
    skip_space();
    const std::size_t value_start = i;
    if (i < n && text[i] == '"') {
      if (!skip_string()) return fail();
    } else if (i < n && (text[i] == '{' || text[i] == '[')) {
      int depth = 0;
      while (i < n) {
        char c = text[i];
        if (c == '"') {
          if (!skip_string()) return fail();
          continue;
        }
        ++i;
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) break;
      }
      if (depth != 0) return fail();
    } else {
      while (i < n && text[i] != ',' && text[i] != '}' && !is_json_space(text[i])) ++i;
      if (partial && i >= n) return members;  // the text may end inside this value
    }
    member.value = text.substr(value_start, i - value_start);
    members.push_back(std::move(member));
    skip_space();
    if (i < n && text[i] == ',') ++i;
  }
}

// A key given twice in one object of a command's arguments: the argument it is in and the key.
// The parsed document keeps one value per key, so the command itself could not tell.
struct RepeatedKey {
  std::string argument;
  std::string key;
};
std::optional<RepeatedKey> repeated_argument_key(std::string_view args_text) {
  struct Frame {
    std::unordered_set<std::string> keys;
    std::string current;
  };
  std::vector<Frame> frames;
  std::optional<RepeatedKey> found;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: frames.emplace_back(); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (frames.empty()) break;
        std::string key = parsed.get<std::string>();
        if (!frames.back().keys.insert(key).second && !found)
          found = RepeatedKey{frames.size() == 1 ? key : frames.front().current, key};
        frames.back().current = std::move(key);
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    const Json walked = Json::parse(args_text.begin(), args_text.end(), watch);
    (void)walked;
  } catch (const Json::exception&) {
    return std::nullopt;  // the line parsed already; nothing else to learn here
  }
  return found;
}

// The id of a line that was never parsed whole, as a reply echoes it: the "id" member written in
// full in `text` (the line, or as much of it as was held), when that value is JSON by itself; else
// null. Allocates little: it runs when memory has run short.
std::string id_of_unparsed(std::string_view text) {
  try {
    auto members = members_of(text, true);
    if (!members) return "null";
    for (const Member& member : *members) {
      if (member.key != "id") continue;
      if (member.value.size() > 4096) return "null";
      auto value = parse_json(member.value);
      if (!value) return "null";
      return value->is_structured() ? value->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string(member.value);
    }
  } catch (const std::bad_alloc&) {
  }
  return "null";
}

// The refusal of a line memory ran short for: one held whole but not parsed (`bytes`: its size),
// or one there was no room to hold (`bytes`: how much of it had arrived).
std::string short_of_memory_text(std::size_t bytes, bool held = true) {
  if (!held)
    return text_json(fmt::format(
        "unreadable input line: not enough memory to hold the {} bytes of it that had arrived; the line was refused",
        bytes));
  return text_json(fmt::format("unreadable input line: not enough memory to take in its {} bytes; the line was refused", bytes));
}

}  // namespace

// ---- the driver ---------------------------------------------------------------------------------

// The requests not yet answered, by arrival number; an entry leaves exactly once, either with the
// command's reply or at the drain deadline, and whatever comes second finds nothing.
struct HeadlessDriver::Pending {
  std::mutex mutex;
  std::condition_variable settled;
  std::uint64_t next = 0;
  std::unordered_map<std::uint64_t, std::string> waiting;  // id text of each unanswered request
  std::size_t writing = 0;                                 // replies taken out, still being written

  bool done() const { return waiting.empty() && writing == 0; }

  // Takes the request's id out to answer it; none when it was answered already. The answer then
  // counts as being written until the Writing guard made for it ends.
  std::optional<std::string> take(std::uint64_t serial) {
    std::lock_guard lock(mutex);
    auto it = waiting.find(serial);
    if (it == waiting.end()) return std::nullopt;
    std::string id = std::move(it->second);
    waiting.erase(it);
    ++writing;
    return id;
  }
  struct Writing {
    Pending& pending;
    ~Writing() {
      std::lock_guard lock(pending.mutex);
      --pending.writing;
      if (pending.done()) pending.settled.notify_all();
    }
  };
};

HeadlessDriver::HeadlessDriver(Backend& backend, std::shared_ptr<LineWriter> out)
    : backend_(backend), out_(std::move(out)), pending_(std::make_shared<Pending>()) {}

void HeadlessDriver::set_dialogs(std::shared_ptr<ScriptedDialogs> dialogs) {
  dialogs_ = std::move(dialogs);
  if (dialogs_) dialogs_->set_writer(out_);
}

void HeadlessDriver::answer(std::string_view id, bool ok, std::string_view json) {
  out_->write_owned_line(reply_line(id, ok, json));
}

// Memory running short while a line is read is that line's failure, never the driver's: the line
// is refused (under its id when one can be read), and the next line is read as usual. A command
// body that throws is answered by the command table already; this covers the reading of the line
// and the handing over of the command.
void HeadlessDriver::handle_line(std::string_view line) {
  std::optional<std::uint64_t> registered;
  try {
    take_line(line, registered);
  } catch (const std::bad_alloc&) {
    refuse_short_of_memory(line, registered);
  }
}

namespace {

// When even the refusal finds no memory, the line goes unanswered; the log says so if it can.
void tell_unanswered(std::size_t bytes) {
  try {
    log_line("[headless] not enough memory to refuse an input line of {} bytes; it goes unanswered", bytes);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void HeadlessDriver::refuse_short_of_memory(std::string_view line, std::optional<std::uint64_t> registered) {
  try {
    if (!registered) return answer(id_of_unparsed(line), false, short_of_memory_text(line.size()));
    auto id = pending_->take(*registered);
    if (!id) return;  // the command answered already
    Pending::Writing writing{*pending_};
    answer(*id, false, short_of_memory_text(line.size()));
  } catch (const std::bad_alloc&) {
    tell_unanswered(line.size());
  }
}

void HeadlessDriver::refuse_unheld_line(std::string_view held, std::size_t bytes) {
  try {
    answer(id_of_unparsed(held), false, short_of_memory_text(bytes, false));
  } catch (const std::bad_alloc&) {
    tell_unanswered(bytes);
  }
}

void HeadlessDriver::take_line(std::string_view line, std::optional<std::uint64_t>& registered) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto unreadable = [this](std::string_view why) { answer("null", false, text_json("unreadable input line: " + std::string(why))); };
  // No JSON text holds a NUL byte (the core reader refuses one too); the reply names where it is.
  if (auto nul = line.find('\0'); nul != std::string_view::npos) return unreadable(fmt::format("a NUL byte at offset {}", nul));
  // Most lines are a plain command: read in one pass, answered as the reading below would.
  if (auto plain = read_plain_request(line)) {
    Payload payload = std::move(plain->args);
    return send_command(std::move(plain->id), std::move(plain->cmd), std::move(payload), registered);
  }
  auto parsed = parse_json(line);
  if (!parsed) return unreadable(parsed.error().message);
  if (!parsed->is_object()) return unreadable("expected a JSON object");
  auto members = members_of(line);
  if (!members) return unreadable("expected a JSON object");

  Json& message = *parsed;
  std::string id = "null";
  std::unordered_set<std::string_view> keys;
  for (const Member& member : *members) {
    if (!keys.insert(member.key).second) return unreadable("the key " + text_json(member.key) + " appears twice");
    if (member.key != "id") continue;
    // Echoed as written, so a number no double holds exactly comes back digit for digit; a list or
    // an object is written out compactly. A number past a double's range never gets here: the
    // reader refused the line.
    const Json& value = message.at("id");
    id = value.is_structured() ? value.dump(-1, ' ', false, Json::error_handler_t::replace) : std::string(member.value);
  }

  auto link = message.find("deep_link");
  auto cmd = message.find("cmd");
  if (link != message.end() && cmd != message.end())
    return answer(id, false, text_json(R"(an input line carries either "cmd" or "deep_link", not both)"));
  if (link != message.end()) {
    if (!link->is_string()) return answer(id, false, text_json("\"deep_link\" must be a text"));
    // Exactly what the window does with a forwarded second launch's arguments.
    std::string url = link->get<std::string>();
    backend_.open_links(std::span<const std::string>(&url, 1));
    return;
  }
  if (auto choice = message.find("folder_choice"); choice != message.end()) {
    if (cmd != message.end())
      return answer(id, false, text_json(R"(an input line carries either "cmd" or "folder_choice", not both)"));
    if (!dialogs_) return answer(id, false, text_json("this driver has no scripted folder chooser"));
    if (choice->is_null()) return dialogs_->queue_folder_choice(std::nullopt);
    if (!choice->is_string()) return answer(id, false, text_json("\"folder_choice\" must be a text or null"));
    return dialogs_->queue_folder_choice(scripted_folder(choice->get<std::string>()));
  }
  if (auto choice = message.find("file_choice"); choice != message.end()) {
    if (cmd != message.end())
      return answer(id, false, text_json(R"(an input line carries either "cmd" or "file_choice", not both)"));
    if (!dialogs_) return answer(id, false, text_json("this driver has no scripted file picker"));
    if (choice->is_null()) return dialogs_->queue_file_choice(std::nullopt);
    if (!choice->is_string()) return answer(id, false, text_json("\"file_choice\" must be a text or null"));
    return dialogs_->queue_file_choice(std::filesystem::path(choice->get<std::string>()));
  }
  if (auto reply = message.find("dialog_answer"); reply != message.end()) {
    if (cmd != message.end())
      return answer(id, false, text_json(R"(an input line carries either "cmd" or "dialog_answer", not both)"));
    if (!dialogs_) return answer(id, false, text_json("this driver has no scripted dialogs"));
    if (reply->is_null()) return dialogs_->queue_dialog_answer(std::nullopt);
    if (!reply->is_string()) return answer(id, false, text_json("\"dialog_answer\" must be a text or null"));
    return dialogs_->queue_dialog_answer(reply->get<std::string>());
  }
  if (auto check = message.find("check_updates"); check != message.end()) {
    if (cmd != message.end())
      return answer(id, false, text_json(R"(an input line carries either "cmd" or "check_updates", not both)"));
    if (!check->is_boolean() || !check->get<bool>()) return answer(id, false, text_json("\"check_updates\" must be true"));
    // The hourly round, now; a newer signed version comes out as "updater:update-available".
    backend_.check_for_updates();
    return;
  }
  if (cmd == message.end() || !cmd->is_string()) return answer(id, false, text_json("input line has no \"cmd\" text"));

  std::string name = cmd->get<std::string>();
  Payload payload;
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    auto decoded = bytes->is_string() ? text::base64_decode(bytes->get_ref<const std::string&>(), text::Base64Mode::strict)
                                      : std::unexpected(text::Base64Error{"\"bytes\" must be a base64 text"});
    if (!decoded) return answer(id, false, text_json("unreadable \"bytes\": " + decoded.error().message));
    payload = Bytes(decoded->begin(), decoded->end());
  } else if (auto args = message.find("args"); args != message.end()) {
    for (const Member& member : *members) {
      if (member.key != "args" || !args->is_object()) continue;
      if (auto repeated = repeated_argument_key(member.value))
        return answer(id, false, text_json(invalid_args_text(repeated->argument, name,
                                                             "duplicate field `" + repeated->key + "`")));
    }
    payload = std::move(*args);
  } else {
    payload = Json(nullptr);
  }
  send_command(std::move(id), std::move(name), std::move(payload), registered);
}

void HeadlessDriver::send_command(std::string id, std::string name, Payload payload,
                                  std::optional<std::uint64_t>& registered) {
  Invocation invocation;
  invocation.name = std::move(name);
  invocation.payload = std::move(payload);
  std::uint64_t serial;
  {
    std::lock_guard lock(pending_->mutex);
    serial = pending_->next++;
    pending_->waiting.emplace(serial, std::move(id));
  }
  registered = serial;
  invocation.reply = [pending = pending_, out = out_, serial](Reply reply) {
    auto request_id = pending->take(serial);
    if (!request_id) return;  // answered at the deadline already
    Pending::Writing writing{*pending};
    try {
      out->write_owned_line(reply_line(*request_id, reply.ok, reply.json));
    } catch (const std::bad_alloc&) {
      // The answer could not be put in one line; the request is still answered.
      out->write_owned_line(reply_line(*request_id, false, text_json("the reply could not be written: not enough memory")));
    }
  };
  if (!backend_.dispatcher().dispatch(std::move(invocation))) {
    // Not handled: the invocation (its name and reply handle) is still ours; answer as the shell does.
    invocation.reply(Reply{false, text_json(command_not_found_text(invocation.name))});
  }
}

bool HeadlessDriver::read_lines(int fd, int stop_fd) {
  std::string buffer;      // the start of a line whose end has not arrived yet
  bool skipping = false;   // the rest of a line that was refused
  std::array<char, 64 * 1024> chunk{};
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const nfds_t watched = stop_fd >= 0 ? 2 : 1;
  // While input is ready the replies gather; before waiting for more they go out, so a reply
  // never waits on a line that has not arrived. Nor on a long line still being read, or being
  // handled: once a line has outgrown a read, the replies go out as they come until it ends.
  struct Output {
    LineWriter& writer;
    bool held = false;
    void gather() {
      if (!held) writer.hold();
      held = true;
    }
    void send() {
      if (held) writer.release();
      held = false;
    }
    ~Output() { send(); }
  } output{*out_};
  for (;;) {
    const int ready = ::poll(fds, watched, output.held ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {  // nothing more to read for now
      output.send();
      continue;
    }
    if (watched == 2 && (fds[1].revents & POLLIN)) return false;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.gather();
    std::string_view data(chunk.data(), static_cast<std::size_t>(got));
    while (!data.empty()) {
      const auto end = data.find('\n');
      const bool ends = end != std::string_view::npos;
      const std::string_view piece = data.substr(0, end);
      data.remove_prefix(ends ? end + 1 : data.size());
      if (skipping) {
        skipping = !ends;
        continue;
      }
      if (buffer.size() + piece.size() > kMaxLineBytes) {
        // Held whole, a line without end would take all memory: it is refused now and skipped.
        refuse_long_line();
        buffer = std::string();
        skipping = !ends;
        continue;
      }
      if (ends && buffer.empty()) {
        handle_line(piece);  // a whole line in this chunk: read where it lies
        continue;
      }
      try {
        buffer.append(piece);
      } catch (const std::bad_alloc&) {
        // No room to hold the line: it is refused (under the id its start names) and skipped.
        refuse_unheld_line(buffer, buffer.size() + piece.size());
        buffer = std::string();
        skipping = !ends;
        continue;
      }
      if (buffer.size() >= chunk.size()) output.send();
      if (ends) {
        handle_line(buffer);
        if (buffer.capacity() > (1u << 20)) buffer = std::string();  // a large line's room goes with it
        else buffer.clear();
      }
    }
    if (skipping) output.send();  // the rest of a refused line may be long to come
  }
  if (!skipping && !buffer.empty()) handle_line(buffer);
  return true;
}

void HeadlessDriver::refuse_long_line() {
  answer("null", false, text_json(fmt::format("unreadable input line: longer than {} bytes", kMaxLineBytes)));
}

bool HeadlessDriver::run(std::istream& in, std::chrono::milliseconds drain_timeout) {
  std::string line;
  while (std::getline(in, line)) handle_line(line);
  return finish(drain_timeout) == 0;
}

std::size_t HeadlessDriver::finish(std::chrono::milliseconds drain_timeout) {
  // A day is longer than anyone waits, and keeps the deadline's arithmetic far from overflowing.
  drain_timeout = std::clamp<std::chrono::milliseconds>(drain_timeout, std::chrono::milliseconds(0), std::chrono::hours(24));
  const auto deadline = std::chrono::steady_clock::now() + drain_timeout;
  std::vector<std::pair<std::uint64_t, std::string>> cut;
  {
    std::unique_lock lock(pending_->mutex);
    if (!pending_->settled.wait_until(lock, deadline, [this] { return pending_->done(); })) {
      deadline_reached_ = true;
      cut.assign(std::make_move_iterator(pending_->waiting.begin()), std::make_move_iterator(pending_->waiting.end()));
      pending_->waiting.clear();
      // Replies already taken out are being written; they come before the driver ends.
      pending_->settled.wait(lock, [this] { return pending_->done(); });
    }
  }
  std::sort(cut.begin(), cut.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string why =
      text_json(fmt::format("no reply within the drain deadline: {} ms after the end of input", drain_timeout.count()));
  for (const auto& [serial, cut_id] : cut) answer(cut_id, false, why);
  // A pool that never started a thread was never given a job: nothing there to wait for, and no
  // thread to start for the marker alone.
  if (cut.empty() && backend_.pools().blocking.census().threads > 0) {
    // Links hand their work to the blocking pool. The pool takes jobs in order, so once a marker
    // posted now has run, every earlier job has started, and the pool's shutdown lets started
    // jobs finish: their events are written before the driver ends.
    auto marker = std::make_shared<std::promise<void>>();
    auto reached = marker->get_future();
    backend_.pools().blocking.post([marker] { marker->set_value(); });
    if (reached.wait_until(deadline) != std::future_status::ready) deadline_reached_ = true;
  }
  return cut.size();
}

}  // namespace velmoria
