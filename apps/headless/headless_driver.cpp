#include "headless_driver.h"

#include <future>
#include <span>
#include <string>

#include "core/text/base64.h"

namespace velmoria {

void LineWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  out_ << line << '\n';
  out_.flush();
}

void LineWriter::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  write_line(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Expected<void, std::string> LineOpener::open_url(const std::string& url) {
  out_->write_line(Json{{"open_url", url}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

Expected<void, std::string> LineOpener::reveal_folder(const std::string& path) {
  out_->write_line(Json{{"reveal_folder", path}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

void HeadlessDriver::reply(const Json& id, const Reply& reply) {
  std::string line = "{\"id\":" + id.dump() + (reply.ok ? ",\"ok\":" : ",\"err\":") + reply.json + "}";
  out_->write_line(line);
}

void HeadlessDriver::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) {
    std::string why = parsed ? "expected a JSON object" : parsed.error().message;
    reply(nullptr, Reply{false, Json("unreadable input line: " + why).dump(-1, ' ', false, Json::error_handler_t::replace)});
    return;
  }
  Json& message = *parsed;
  Json id = message.contains("id") ? message["id"] : Json(nullptr);
  if (auto link = message.find("deep_link"); link != message.end()) {
    if (!link->is_string()) {
      reply(id, Reply{false, Json("\"deep_link\" must be a text").dump()});
      return;
    }
    // Exactly what the window does with a forwarded second launch's arguments.
    std::string url = link->get<std::string>();
    backend_.open_links(std::span<const std::string>(&url, 1));
    return;
  }
  if (auto check = message.find("check_updates"); check != message.end()) {
    if (!check->is_boolean() || !check->get<bool>()) {
      reply(id, Reply{false, Json("\"check_updates\" must be true").dump()});
      return;
    }
    // The hourly round, now; a newer signed version comes out as "updater:update-available".
    backend_.check_for_updates();
    return;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    reply(id, Reply{false, Json("input line has no \"cmd\" text").dump()});
    return;
  }

  Invocation invocation;
  invocation.name = cmd->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    auto decoded = bytes->is_string() ? text::base64_decode(bytes->get_ref<const std::string&>(), text::Base64Mode::strict)
                                      : std::unexpected(text::Base64Error{"\"bytes\" must be a base64 text"});
    if (!decoded) {
      reply(id, Reply{false, Json("unreadable \"bytes\": " + decoded.error().message).dump()});
      return;
    }
    invocation.payload = Bytes(decoded->begin(), decoded->end());
  } else if (auto args = message.find("args"); args != message.end()) {
    invocation.payload = std::move(*args);
  } else {
    invocation.payload = Json(nullptr);
  }

  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  invocation.reply = [this, id](Reply r) {
    reply(id, r);
    std::lock_guard lock(mutex_);
    --pending_;
    settled_.notify_all();
  };
  std::string name = invocation.name;
  if (!backend_.dispatcher().dispatch(std::move(invocation))) {
    // Not handled: the invocation (and its reply handle) is still ours; answer as the shell does.
    reply(id, Reply{false, Json(command_not_found_text(name)).dump(-1, ' ', false, Json::error_handler_t::replace)});
    std::lock_guard lock(mutex_);
    --pending_;
  }
}

bool HeadlessDriver::run(std::istream& in, std::chrono::milliseconds drain_timeout) {
  auto deadline = std::chrono::steady_clock::now() + drain_timeout;
  std::string line;
  while (std::getline(in, line)) handle_line(line);
  {
    std::unique_lock lock(mutex_);
    if (!settled_.wait_until(lock, deadline, [this] { return pending_ == 0; })) return false;
  }
  // Links hand their work to the blocking pool. The pool takes jobs in order, so once a marker
  // posted now has run, every earlier job has started, and the pool's shutdown lets started jobs
  // finish: their events are written before the driver ends.
  auto marker = std::make_shared<std::promise<void>>();
  auto reached = marker->get_future();
  backend_.pools().blocking.post([marker] { marker->set_value(); });
  return reached.wait_until(deadline) == std::future_status::ready;
}

}  // namespace velmoria
