/*
 * Answers HTTP requests the way four model providers do, with replies a test or scenario chose
 * beforehand. Two servers, one for the hosted APIs and one for Ollama, share a mutex-guarded State
 * that holds answers, accepted keys and Ollama models, and the control routes on either port
 * change it. A model request passes its checks first, then draws an answer from State, waits out
 * its delay, and is rendered in the provider's own JSON shape, as a reply or an error. A third
 * port merely listens. State has to exist before the servers and outlive them, because they hold a
 * reference to it.
 */
#include "models_standin.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include <httplib.h>

#include "standins/common/standin_server.h"

namespace velmoria::standin::models {
namespace {

// The model id sits between these two. The suffix starts with a colon, which the prefix does not
// contain, so they cannot overlap in a path that matches both, and the length subtraction in
// gemini() cannot go below zero.
constexpr std::string_view kGeminiPrefix = "/v1beta/models/";
constexpr std::string_view kGeminiSuffix = ":generateContent";

// Prompts can be long; the providers take far more than the common 1 MiB.
constexpr std::size_t kMaxBody = 16u << 20;

// Indexed by the Provider value cast to int, so the order must match the enumerators.
// State::providers is indexed the same way.
const char* const kProviderNames[] = {"anthropic", "openai", "gemini", "ollama"};

// Statuses without a case become api_error. That includes the 405 from admit() and the 503 sent
// while stopping.
std::string anthropic_error_type(int status) {
  switch (status) {
    case 400: return "invalid_request_error";
    case 401: return "authentication_error";
    case 403: return "permission_error";
    case 404: return "not_found_error";
    case 413: return "request_too_large";
    case 429: return "rate_limit_error";
    case 529: return "overloaded_error";
    default: return "api_error";
  }
}

// The 503 sent while stopping maps to UNAVAILABLE, but the 405 from admit() has no case and comes
// out as INTERNAL.
std::string gemini_error_status(int status) {
  switch (status) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 429: return "RESOURCE_EXHAUSTED";
    case 503: return "UNAVAILABLE";
    case 504: return "DEADLINE_EXCEEDED";
    default: return "INTERNAL";
  }
}

// The message may quote the client's own bytes (a parser's "last read"), which need not be UTF-8.
void provider_error(httplib::Response& res, Provider provider, int status, std::string_view message) {
  res.status = status;
  // By default dump() throws on invalid UTF-8. The replace handler writes U+FFFD instead, so the
  // error reply still goes out.
  res.set_content(ModelsStandin::error_body(provider, status, message).dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json");
}

// Each answer gets an id of its own, as the providers' do.
std::string next_id(std::string_view prefix) {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}standin{:06}", prefix, ++counter);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// No separator is added: {"a", "b"} gives "ab". Ollama's reply has a single content string, while
// the hosted APIs keep the texts as separate parts.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// An absent count leaves the member out of the reply, which a client can tell apart from a count
// of 0.
void put_count(Json& object, const char* name, const std::optional<std::uint64_t>& value) {
  if (value) object[name] = *value;
}

// An absent count adds 0, so the totals built from this are present even when neither part is.
std::uint64_t sum(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
  return a.value_or(0) + b.value_or(0);
}

// Parses a request body that must be a JSON object; answers the provider's 400 otherwise.
std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res, Provider provider) {
  auto parsed = parse_json(req.body);
  if (!parsed) {
    provider_error(res, provider, 400, "the request body is not valid JSON: " + parsed.error().message);
    return std::nullopt;
  }
  // Valid JSON such as [] or 3 has to stop here, because the callers index the body by member
  // name, which throws on anything but an object or null.
  if (!parsed->is_object()) {
    provider_error(res, provider, 400, "the request body must be a JSON object");
    return std::nullopt;
  }
  return *parsed;
}

// The first of `checks` that fails names the member; empty when all pass.
struct Check {
  // Both pointers are unowned. The callers pass string literals, which outlive the check.
  const char* member;
  bool ok;
  const char* want;
};
// The conditions are already evaluated when the list is built, so a later check cannot rely on an
// earlier one having passed. Order only decides which message is sent: a body lacking both model
// and messages is told about model.
std::optional<std::string> first_failure(std::initializer_list<Check> checks) {
  for (const auto& c : checks)
    if (!c.ok) return fmt::format("{}: {}", c.member, c.want);
  return std::nullopt;
}

bool non_empty_string(const Json& body, const char* name) {
  auto it = body.find(name);
  // get_ref throws on another type, so the is_string test has to come before it.
  return it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool positive_integer(const Json& body, const char* name) {
  auto it = body.find(name);
  // 1024 passes; 0, -5, 1.0 and "1024" do not, since a number written with a fraction is not an
  // integer to the JSON library.
  return it != body.end() && it->is_number_integer() && it->get<std::int64_t>() > 0;
}

bool non_empty_array(const Json& body, const char* name) {
  auto it = body.find(name);
  // is_array is needed beside empty(), because the library also reports strings and numbers as not
  // empty.
  return it != body.end() && it->is_array() && !it->empty();
}

// "stream": true, the one form the stand-in refuses (it only answers whole replies).
bool asks_for_stream(const Json& body) {
  auto it = body.find("stream");
  // A missing member or a literal false passes. Everything else counts as asking, including null,
  // 0 and "false".
  return it != body.end() && !(it->is_boolean() && !it->get<bool>());
}

// Letters, digits, '-', '.' and '_' are allowed, all ASCII. A slash or colon inside the id is
// refused, and so is an empty id.
bool valid_gemini_model(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// Absent and null both mean "no count". Anything but a non-negative integer throws, and the catch
// in ModelAnswer::from_json turns that into its error, so a new caller needs a catch of its own.
std::optional<std::uint64_t> count_of(const Json& usage, const char* name) {
  auto it = usage.find(name);
  if (it == usage.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_unsigned()) throw std::invalid_argument(fmt::format("usage.{} is a count, not {}", name, it->dump()));
  return it->get<std::uint64_t>();
}

}  // namespace

std::string_view provider_name(Provider provider) { return kProviderNames[static_cast<int>(provider)]; }

// The match is exact and case-sensitive, so "OpenAI" finds nothing. The bound 4 goes with the
// length of kProviderNames and of State::providers; a new provider changes all three.
std::optional<Provider> provider_named(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (name == kProviderNames[i]) return static_cast<Provider>(i);
  return std::nullopt;
}

// Wrong types are reported in two ways: explicit returns for text and usage, and exceptions from
// the JSON library for the rest, caught below. Ranges are checked last, once every value has been
// read.
Expected<ModelAnswer, std::string> ModelAnswer::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("an answer is a JSON object");
  ModelAnswer answer;
  try {
    if (auto it = j.find("text"); it != j.end()) {
      // A lone string becomes a list of one, so "hi" and ["hi"] give the same answer.
      if (it->is_string()) answer.text = {it->get<std::string>()};
      else if (it->is_array()) answer.text = it->get<std::vector<std::string>>();
      else return std::unexpected("text is a string or an array of strings");
    }
    if (auto it = j.find("usage"); it != j.end()) {
      // An explicit null removes the usage from the reply. Leaving the member out keeps the
      // default of ModelAnswer instead.
      if (it->is_null()) {
        answer.usage = std::nullopt;
      } else if (it->is_object()) {
        // The whole Usage is replaced, so a count the object does not name becomes absent and is
        // not filled from the default.
        answer.usage = Usage{.input_tokens = count_of(*it, "input_tokens"),
                             .output_tokens = count_of(*it, "output_tokens"),
                             .cache_read_input_tokens = count_of(*it, "cache_read_input_tokens"),
                             .cache_creation_input_tokens = count_of(*it, "cache_creation_input_tokens")};
      } else {
        return std::unexpected("usage is an object or null");
      }
    }
    // Null counts as not given. Each provider's handler then fills in its own word for a normal
    // end, such as end_turn or STOP.
    if (auto it = j.find("finish"); it != j.end() && !it->is_null()) answer.finish = it->get<std::string>();
    // value() falls back only when the member is absent. A null or a string here throws and ends
    // as a malformed answer.
    answer.status = j.value("status", 200);
    answer.times = j.value("times", 0);
    answer.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("malformed answer: ") + e.what());
  }
  if (answer.status < 200 || answer.status > 599) return std::unexpected("status is an HTTP status");
  if (answer.times < 0) return std::unexpected("times is 0 or more");
  if (answer.delay.count() < 0) return std::unexpected("delay_ms is 0 or more");
  // In a failure the first text is the error message, so an empty list is given one.
  if (answer.status >= 400 && answer.text.empty()) answer.text = {"stand-in failure"};
  return answer;
}

Expected<OllamaModel, std::string> OllamaModel::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("an Ollama model is a JSON object");
  OllamaModel model;
  try {
    // A body without a name yields "", the key of the default entry in State. Posting such a model
    // therefore replaces what unregistered names get.
    model.model = j.value("model", "");
    // Taken over as it is, whatever its JSON type, and handed back unchanged by /api/show.
    if (auto it = j.find("model_info"); it != j.end()) model.model_info = *it;
    if (auto it = j.find("parameters"); it != j.end() && !it->is_null()) model.parameters = it->get<std::string>();
    model.missing = j.value("missing", false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("malformed Ollama model: ") + e.what());
  }
  return model;
}

Json ModelsStandin::error_body(Provider provider, int status, std::string_view message) {
  const std::string text(message);
  switch (provider) {
    case Provider::Anthropic:
      return Json{{"type", "error"}, {"error", Json{{"type", anthropic_error_type(status)}, {"message", text}}}};
    case Provider::OpenAI: {
      // The code is set for 401 and 429 and stays null otherwise. For example, 401 gives type
      // invalid_request_error with code invalid_api_key, while 503 gives server_error with a null
      // code.
      Json code = nullptr;
      if (status == 401) code = "invalid_api_key";
      else if (status == 429) code = "rate_limit_exceeded";
      const char* type = status == 429 ? "requests" : status >= 500 ? "server_error" : "invalid_request_error";
      return Json{{"error", Json{{"message", text}, {"type", type}, {"param", nullptr}, {"code", code}}}};
    }
    case Provider::Gemini:
      return Json{{"error", Json{{"code", status}, {"message", text}, {"status", gemini_error_status(status)}}}};
    case Provider::Ollama:
      return Json{{"error", text}};
  }
  return Json::object();
}

// ---- the shared state ----------------------------------------------------------------------------

struct ModelsStandin::State {
  // left counts the uses still to come and starts above zero, since add_answer queues an answer
  // only when its times is positive. The answer's own times stays as it was given.
  struct Queued {
    ModelAnswer answer;
    int left;
  };
  struct PerProvider {
    std::deque<Queued> queued;
    std::optional<ModelAnswer> fallback;  // the default a test set
    std::vector<std::string> keys;        // empty: every key
  };

  // Guards providers and ollama_models, and is mutable so that const lookups can lock it. The
  // methods that touch these lock it themselves and it is not recursive, so none of them may call
  // another while holding it.
  mutable std::mutex mutex;
  PerProvider providers[4];
  std::map<std::string, OllamaModel> ollama_models;  // "" holds the default
  std::string api_url, ollama_url, lmstudio_url;

  State() {
    // This entry has to exist for the whole life of State, because model() falls back to it and
    // dereferences the result without a check. Nothing erases entries; set_model can only
    // overwrite them.
    ollama_models[""] = OllamaModel{
        .model = "",
        .model_info = Json{{"general.architecture", "llama"}, {"general.parameter_count", 8030261248},
                           {"llama.context_length", 32768}, {"llama.embedding_length", 4096}},
        .parameters = "stop                           \"<|eot_id|>\"\ntemperature                    0.6",
        .missing = false};
  }

  // Does not lock; the caller must already hold the mutex.
  PerProvider& of(Provider p) { return providers[static_cast<int>(p)]; }

  // Queued answers go first, in the order they were added, then the fallback, then a default
  // ModelAnswer. With times 2, left goes from 2 to 1 and the entry stays; the second call brings
  // it to 0 and removes it. The result is a copy, so the lock is released before the caller waits
  // out the delay.
  ModelAnswer take_answer(Provider p) {
    std::lock_guard lock(mutex);
    auto& slot = of(p);
    if (!slot.queued.empty()) {
      ModelAnswer out = slot.queued.front().answer;
      if (--slot.queued.front().left == 0) slot.queued.pop_front();
      return out;
    }
    return slot.fallback.value_or(ModelAnswer{});
  }

  void add_answer(Provider p, ModelAnswer answer) {
    std::lock_guard lock(mutex);
    auto& slot = of(p);
    // A positive times queues the answer behind those already waiting. Zero makes it the fallback,
    // replacing the previous one and lasting until it is replaced or reset.
    if (answer.times > 0) {
      int left = answer.times;
      slot.queued.push_back(Queued{std::move(answer), left});
    } else {
      slot.fallback = std::move(answer);
    }
  }

  // Accepted keys and Ollama models are left as they are; only answers are dropped.
  void reset_answers() {
    std::lock_guard lock(mutex);
    for (auto& slot : providers) {
      slot.queued.clear();
      slot.fallback.reset();
    }
  }

  // Replaces the whole list. An empty list opens the provider to every key again.
  void set_keys(Provider p, std::vector<std::string> keys) {
    std::lock_guard lock(mutex);
    of(p).keys = std::move(keys);
  }

  bool key_accepted(Provider p, const std::string& key) const {
    std::lock_guard lock(mutex);
    const auto& keys = providers[static_cast<int>(p)].keys;
    // An empty list accepts any key, but admit() has by then refused a request that sent none.
    return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  // A model of the same name is overwritten, and an empty name overwrites the default entry.
  void set_model(OllamaModel model) {
    std::lock_guard lock(mutex);
    std::string name = model.model;
    ollama_models[name] = std::move(model);
  }

  // An unregistered name gets the default entry, so it counts as installed unless that entry is
  // marked missing. The caller receives a copy and can use it without the lock.
  OllamaModel model(const std::string& name) const {
    std::lock_guard lock(mutex);
    auto it = ollama_models.find(name);
    if (it == ollama_models.end()) it = ollama_models.find("");
    return it->second;
  }

  // The control routes both ports answer.
  void control(std::string_view what, const Json& body, const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](std::string_view why) { reply_json(res, 400, Json{{"error", std::string(why)}}); };
    // A missing provider, one that is not a string and an unknown name all give an empty result.
    // The is_object test comes first because the body may be any JSON value.
    auto provider_of = [&]() -> std::optional<Provider> {
      if (!body.is_object() || !body.contains("provider") || !body["provider"].is_string()) return std::nullopt;
      return provider_named(body["provider"].get<std::string>());
    };
    if (what == "answers" && req.method == "POST") {
      auto provider = provider_of();
      if (!provider) return refuse("provider is one of anthropic, openai, gemini, ollama");
      // The same body carries the provider and the answer; from_json ignores members it does not
      // know.
      auto answer = ModelAnswer::from_json(body);
      if (!answer) return refuse(answer.error());
      add_answer(*provider, std::move(*answer));
      return reply_json(res, 200, Json{{"ok", true}});
    }
    if (what == "answers" && req.method == "DELETE") {
      reset_answers();
      return reply_json(res, 200, Json{{"ok", true}});
    }
    if (what == "keys" && req.method == "POST") {
      auto provider = provider_of();
      // Ollama is refused because its server does not check keys, so a list for it would have no
      // effect.
      if (!provider || *provider == Provider::Ollama) return refuse("provider is one of anthropic, openai, gemini");
      // The body is known to be an object here, since provider_of found a member in it. An empty
      // array passes the check below and lets every key in again.
      auto keys = body.find("keys");
      if (keys == body.end() || !keys->is_array() ||
          !std::all_of(keys->begin(), keys->end(), [](const Json& k) { return k.is_string(); }))
        return refuse("keys is an array of strings");
      set_keys(*provider, keys->get<std::vector<std::string>>());
      return reply_json(res, 200, Json{{"ok", true}});
    }
    if (what == "ollama/models" && req.method == "POST") {
      auto model = OllamaModel::from_json(body);
      if (!model) return refuse(model.error());
      set_model(std::move(*model));
      return reply_json(res, 200, Json{{"ok", true}});
    }
    if (what == "urls" && req.method == "GET")
      return reply_json(res, 200, Json{{"api", api_url}, {"ollama", ollama_url}, {"lmstudio", lmstudio_url}});
    // A known route with another method ends here too, so the reply is 404 and not 405.
    reply_json(res, 404, Json{{"error", "unknown control route"}});
  }
};

// ---- what both ports share -------------------------------------------------------------------------

// A port of the stand-in: the shared answers and keys behind its control routes, and failures
// answered in the error shape of `failure_shape`.
class ModelsStandin::SharedStateServer : public StandinServer {
 public:
  // The state is held by reference and must outlive the server.
  SharedStateServer(State& state, Provider failure_shape) : state_(state), failure_shape_(failure_shape) {}
  Expected<void, std::string> start(int port) { return serve(ServeOptions{.port = port, .max_body_bytes = kMaxBody}); }

 protected:
  State& state_;

 private:
  void handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res) override {
    // Both servers forward to the same State, so a control request on one port also changes what
    // the other answers.
    state_.control(what, body, req, res);
  }
  void refuse_control(httplib::Response& res, std::string_view why) override {
    // Same shape as the refusals in State::control, not the provider's, so control clients see one
    // error format.
    reply_json(res, 400, Json{{"error", std::string(why)}});
  }
  // The request is not passed in, so the shape cannot follow the route. The hosted APIs' server
  // uses OpenAI's shape here, whichever provider was called.
  void answer_failure(httplib::Response& res, std::string_view what) override {
    provider_error(res, failure_shape_, 500, "stand-in failure: " + std::string(what));
  }

  Provider failure_shape_;
};

// ---- the hosted APIs -----------------------------------------------------------------------------

class ModelsStandin::ApiServer final : public SharedStateServer {
 public:
  explicit ApiServer(State& state) : SharedStateServer(state, Provider::OpenAI) {}
  // Stopped here, while the routes below still exist for a request in flight.
  ~ApiServer() override { stop(); }

 private:
  // The method is not looked at here; admit() does that. An unknown path still gets the error
  // shape its prefix suggests: /v1/messages/x is answered as Anthropic, /v1beta/x as Gemini, and
  // the rest as OpenAI.
  void handle_route(const httplib::Request& req, httplib::Response& res) override {
    if (req.path == "/v1/messages") return anthropic(req, res);
    if (req.path == "/v1/responses") return openai(req, res);
    if (req.path.starts_with(kGeminiPrefix) && req.path.ends_with(kGeminiSuffix)) return gemini(req, res);
    Provider shape = req.path.starts_with("/v1beta/")         ? Provider::Gemini
                     : req.path.starts_with("/v1/messages")   ? Provider::Anthropic
                                                              : Provider::OpenAI;
    provider_error(res, shape, 404, "no route " + req.method + " " + req.path);
  }

  // Checks the method, the key and the body; answers the refusal and none when one fails.
  std::optional<Json> admit(const httplib::Request& req, httplib::Response& res, Provider provider,
                            std::optional<std::string> key) {
    // The order decides which error a client sees: a wrong key together with a broken body gives
    // 401, not 400.
    if (req.method != "POST") {
      provider_error(res, provider, 405, "method " + req.method + " is not allowed here");
      return std::nullopt;
    }
    // A key is required even when every key is accepted. A header that is present but empty counts
    // as none.
    if (!key || key->empty()) {
      provider_error(res, provider, 401, "no API key was sent");
      return std::nullopt;
    }
    if (!state_.key_accepted(provider, *key)) {
      provider_error(res, provider, 401, "invalid API key");
      return std::nullopt;
    }
    auto body = object_body(req, res, provider);
    if (body && asks_for_stream(*body)) {
      provider_error(res, provider, 400, "stream: this stand-in does not stream");
      return std::nullopt;
    }
    // May be empty, in which case object_body has already answered.
    return body;
  }

  // The answer for this request, or false when it was a scripted failure (already answered).
  std::optional<ModelAnswer> success(Provider provider, httplib::Response& res) {
    // Drawing an answer uses it up, even if it is a failure or the wait is cut short. The handlers
    // therefore call this after all their checks, so that a refused request leaves the queue as it
    // was.
    ModelAnswer answer = state_.take_answer(provider);
    // No lock is held during the wait, so other requests and control calls go on meanwhile.
    if (!pause(answer.delay)) {
      provider_error(res, provider, 503, "the stand-in is stopping");
      return std::nullopt;
    }
    // Statuses below 400 go back to the handler, which sends 200 whichever of them was set. For a
    // failure, the first text alone becomes the message.
    if (answer.status >= 400) {
      provider_error(res, provider, answer.status, answer.text.empty() ? "" : answer.text.front());
      return std::nullopt;
    }
    return answer;
  }

  void anthropic(const httplib::Request& req, httplib::Response& res) {
    auto body = admit(req, res, Provider::Anthropic, header(req, "x-api-key"));
    if (!body) return;
    // Only the header's presence is checked; its value is not compared with anything.
    if (!header(req, "anthropic-version"))
      return provider_error(res, Provider::Anthropic, 400, "anthropic-version: header is required");
    if (auto bad = first_failure({{"model", non_empty_string(*body, "model"), "a model name is required"},
                                  {"max_tokens", positive_integer(*body, "max_tokens"), "a positive integer is required"},
                                  {"messages", non_empty_array(*body, "messages"), "at least one message is required"}}))
      return provider_error(res, Provider::Anthropic, 400, *bad);
    auto answer = success(Provider::Anthropic, res);
    if (!answer) return;
    Json content = Json::array();
    // Each text becomes a block of its own, and an empty list gives an empty content array.
    for (const auto& t : answer->text) content.push_back(Json{{"type", "text"}, {"text", t}});
    Json reply{{"id", next_id("msg_")},
               {"type", "message"},
               {"role", "assistant"},
               {"model", (*body)["model"]},
               {"content", content},
               {"stop_reason", answer->finish.value_or("end_turn")},
               {"stop_sequence", nullptr}};
    if (answer->usage) {
      Json usage = Json::object();
      put_count(usage, "input_tokens", answer->usage->input_tokens);
      put_count(usage, "output_tokens", answer->usage->output_tokens);
      put_count(usage, "cache_read_input_tokens", answer->usage->cache_read_input_tokens);
      put_count(usage, "cache_creation_input_tokens", answer->usage->cache_creation_input_tokens);
      reply["usage"] = usage;
    }
    reply_json(res, 200, reply);
  }

  void openai(const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> key;
    // Without the "Bearer " prefix, seven characters long, the key stays empty and admit() answers
    // 401. "Bearer abc" gives "abc".
    if (auto auth = header(req, "Authorization"); auth && auth->starts_with("Bearer ")) key = auth->substr(7);
    auto body = admit(req, res, Provider::OpenAI, key);
    if (!body) return;
    // Only the type matters here, so an empty string or array is accepted. contains() comes first
    // because operator[] on a mutable object would insert a null member.
    const bool input_ok = body->contains("input") && ((*body)["input"].is_string() || (*body)["input"].is_array());
    // The budget is optional, but once given it must be a positive integer.
    const bool budget_ok = !body->contains("max_output_tokens") || positive_integer(*body, "max_output_tokens");
    if (auto bad = first_failure({{"model", non_empty_string(*body, "model"), "a model name is required"},
                                  {"input", input_ok, "a string or an array of items is required"},
                                  {"max_output_tokens", budget_ok, "a positive integer is required"}}))
      return provider_error(res, Provider::OpenAI, 400, *bad);
    auto answer = success(Provider::OpenAI, res);
    if (!answer) return;
    // The finish word serves as the status of the whole response and of each message in it.
    const std::string status = answer->finish.value_or("completed");
    // A reasoning item without content comes first, as it does from reasoning models.
    Json output = Json::array({Json{{"id", next_id("rs_")}, {"type", "reasoning"}, {"summary", Json::array()}}});
    // Every text becomes a message item of its own, so two texts give three output items, counting
    // the reasoning item.
    for (const auto& t : answer->text)
      output.push_back(Json{{"id", next_id("msg_")},
                            {"type", "message"},
                            {"status", status},
                            {"role", "assistant"},
                            {"content", Json::array({Json{{"type", "output_text"}, {"annotations", Json::array()}, {"text", t}}})}});
    Json reply{{"id", next_id("resp_")}, {"object", "response"}, {"created_at", now_seconds()},
               {"status", status},       {"model", (*body)["model"]}, {"output", output}};
    if (answer->usage) {
      // Cached tokens are a detail of the input and are not added to the total: input 10, cached 4
      // and output 5 give a total of 15. The cache creation count is not reported in this shape.
      const Usage& u = *answer->usage;
      Json usage = Json::object();
      put_count(usage, "input_tokens", u.input_tokens);
      if (u.cache_read_input_tokens) usage["input_tokens_details"] = Json{{"cached_tokens", *u.cache_read_input_tokens}};
      put_count(usage, "output_tokens", u.output_tokens);
      usage["total_tokens"] = sum(u.input_tokens, u.output_tokens);
      reply["usage"] = usage;
    }
    reply_json(res, 200, reply);
  }

  void gemini(const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> key = header(req, "x-goog-api-key");
    // The query parameter is consulted only when the header is absent. An empty header is not
    // replaced by it and ends in 401.
    if (!key && req.has_param("key")) key = req.get_param_value("key");
    auto body = admit(req, res, Provider::Gemini, key);
    if (!body) return;
    // The prefix has 15 characters and the suffix 16. A path of 33 characters with the id "m1"
    // gives substr(15, 2), which is "m1"; a path with nothing in between gives "", refused just
    // below.
    const std::string model =
        req.path.substr(kGeminiPrefix.size(), req.path.size() - kGeminiPrefix.size() - kGeminiSuffix.size());
    if (!valid_gemini_model(model))
      return provider_error(res, Provider::Gemini, 400, "the model id in the path is not valid");
    if (auto bad = first_failure({{"contents", non_empty_array(*body, "contents"), "at least one content is required"}}))
      return provider_error(res, Provider::Gemini, 400, *bad);
    auto answer = success(Provider::Gemini, res);
    if (!answer) return;
    Json parts = Json::array();
    // All texts become parts of the one candidate, not candidates of their own.
    for (const auto& t : answer->text) parts.push_back(Json{{"text", t}});
    Json candidate{{"content", Json{{"parts", parts}, {"role", "model"}}},
                   {"finishReason", answer->finish.value_or("STOP")},
                   {"index", 0}};
    Json reply{{"candidates", Json::array({candidate})}};
    if (answer->usage) {
      const Usage& u = *answer->usage;
      Json usage = Json::object();
      put_count(usage, "promptTokenCount", u.input_tokens);
      put_count(usage, "candidatesTokenCount", u.output_tokens);
      // As with OpenAI, the total is input plus output, and the cached count is reported beside it
      // without being added.
      usage["totalTokenCount"] = sum(u.input_tokens, u.output_tokens);
      put_count(usage, "cachedContentTokenCount", u.cache_read_input_tokens);
      reply["usageMetadata"] = usage;
    }
    reply["modelVersion"] = model;
    reply["responseId"] = next_id("");
    reply_json(res, 200, reply);
  }

  static std::optional<std::string> header(const httplib::Request& req, const char* name) {
    // get_header_value returns "" for an absent header, so this test is what keeps absent and
    // empty apart.
    if (!req.has_header(name)) return std::nullopt;
    return req.get_header_value(name);
  }

};

// ---- the local Ollama ----------------------------------------------------------------------------

class ModelsStandin::OllamaServer final : public SharedStateServer {
 public:
  explicit OllamaServer(State& state) : SharedStateServer(state, Provider::Ollama) {}
  // A request still being handled uses the overrides of this class, so the server has to stop
  // before this part of the object is gone.
  ~OllamaServer() override { stop(); }

 private:
  void handle_route(const httplib::Request& req, httplib::Response& res) override {
    // Another method on this path falls through to the 404 below, not to the 405.
    if (req.path == "/api/version" && req.method == "GET") return reply_json(res, 200, Json{{"version", "0.12.6"}});
    const bool show = req.path == "/api/show", chat = req.path == "/api/chat";
    if (!show && !chat) return provider_error(res, Provider::Ollama, 404, "404 page not found");
    if (req.method != "POST") return provider_error(res, Provider::Ollama, 405, "405 method not allowed");
    auto body = object_body(req, res, Provider::Ollama);
    if (!body) return;
    // /api/show also takes the older "name".
    const char* name_member = show && !body->contains("model") ? "name" : "model";
    // "name" is used only if "model" is absent. An empty "model" is refused even when "name" is
    // filled in.
    if (!non_empty_string(*body, name_member)) return provider_error(res, Provider::Ollama, 400, "model is required");
    const std::string name = (*body)[name_member].get<std::string>();
    // The missing mark applies to show and chat alike, and through the default entry to
    // unregistered names as well.
    OllamaModel model = state_.model(name);
    if (model.missing)
      return provider_error(res, Provider::Ollama, 404, "model '" + name + "' not found");
    // The local flags show and chat hide the methods of the same names, hence the explicit this.
    if (show) return this->show(model, res);
    this->chat(*body, name, res);
  }

  // Only model_info and parameters come from the registered model; the other members are the same
  // for every name.
  void show(const OllamaModel& model, httplib::Response& res) {
    Json reply{{"license", ""},
               {"modelfile", "# Modelfile of the stand-in\nFROM stand-in\n"},
               {"template", "{{ .Prompt }}"},
               {"details", Json{{"format", "gguf"}, {"family", "llama"}, {"parameter_size", "8.0B"}, {"quantization_level", "Q4_K_M"}}},
               {"model_info", model.model_info}};
    if (model.parameters) reply["parameters"] = *model.parameters;
    reply_json(res, 200, reply);
  }

  void chat(const Json& body, const std::string& name, httplib::Response& res) {
    // Ollama streams unless told otherwise; the stand-in only answers whole replies.
    auto stream = body.find("stream");
    // asks_for_stream lets a missing member pass, so that case is tested separately. Only a
    // literal false goes on.
    if (stream == body.end() || asks_for_stream(body))
      return provider_error(res, Provider::Ollama, 400, "stream: this stand-in answers only \"stream\": false");
    // Unlike the Anthropic route, an empty array is accepted.
    if (auto it = body.find("messages"); it == body.end() || !it->is_array())
      return provider_error(res, Provider::Ollama, 400, "messages must be an array");
    // Drawn after the body checks, so a refused request does not use up a queued answer. The steps
    // match ApiServer::success: wait, then a failure status, then the reply.
    ModelAnswer answer = state_.take_answer(Provider::Ollama);
    if (!pause(answer.delay)) return provider_error(res, Provider::Ollama, 503, "the stand-in is stopping");
    if (answer.status >= 400)
      return provider_error(res, Provider::Ollama, answer.status, answer.text.empty() ? "" : answer.text.front());
    // The reply names the model the client asked for, not the entry found, whose own name is empty
    // when the default was used.
    Json reply{{"model", name},
               {"created_at", "2026-01-01T00:00:00.000000000Z"},
               {"message", Json{{"role", "assistant"}, {"content", joined(answer.text)}}},
               {"done_reason", answer.finish.value_or("stop")},
               {"done", true},
               {"total_duration", 1200000},
               {"load_duration", 100000}};
    // Ollama's counts sit at the top level of the reply. The two cache counts have no place in
    // this shape and are dropped.
    if (answer.usage) {
      put_count(reply, "prompt_eval_count", answer.usage->input_tokens);
      put_count(reply, "eval_count", answer.usage->output_tokens);
    }
    reply_json(res, 200, reply);
  }

};

// ---- the stand-in --------------------------------------------------------------------------------

namespace {
// Decides which server a path belongs to in the script and request methods below. The trailing
// slash counts: "/api" alone goes to the hosted APIs' server.
bool ollama_path(std::string_view path) { return path.starts_with("/api/"); }
}  // namespace

// Members are initialized in the order the class declares them, not in the order written here, so
// state_ must be declared before the two servers that take a reference to it.
ModelsStandin::ModelsStandin()
    : state_(std::make_unique<State>()),
      api_(std::make_unique<ApiServer>(*state_)),
      ollama_(std::make_unique<OllamaServer>(*state_)) {}

// The object owns everything from the first step, so leaving early destroys it, and its destructor
// stops whatever is already listening.
Expected<std::unique_ptr<ModelsStandin>, std::string> ModelsStandin::start(ModelsOptions options) {
  std::unique_ptr<ModelsStandin> s(new ModelsStandin());
  // Anything that reaches the LM Studio port is told there is nothing here: only its being open counts.
  s->lmstudio_.http().set_error_handler([](const httplib::Request&, httplib::Response& res) {
    reply_json(res, 404, Json{{"error", "nothing is served here"}});
  });
  TRY_VOID(s->lmstudio_.listen(options.lmstudio_port));
  TRY_VOID(s->ollama_->start(options.ollama_port));
  TRY_VOID(s->api_->start(options.api_port));
  // Read only once the ports are open, because a requested port 0 has become a real number by
  // then. The "urls" control route serves these copies.
  s->state_->api_url = s->api_->base_url();
  s->state_->ollama_url = s->ollama_->base_url();
  s->state_->lmstudio_url = s->lmstudio_.base_url();
  return s;
}

ModelsStandin::~ModelsStandin() { stop(); }

// This can run more than once: from the owner, from the destructor, and again for the two servers
// in their own destructors. Each stop() called here has to tolerate that.
void ModelsStandin::stop() {
  api_->stop();
  ollama_->stop();
  lmstudio_.stop();
}

std::string ModelsStandin::api_url() const { return api_->base_url(); }
std::string ModelsStandin::ollama_url() const { return ollama_->base_url(); }
int ModelsStandin::ollama_port() const { return ollama_->port(); }
std::string ModelsStandin::lmstudio_url() const { return lmstudio_.base_url(); }
int ModelsStandin::lmstudio_port() const { return lmstudio_.port(); }

// The rule goes to one server only, chosen by its path, so it has no effect on the other port.
void ModelsStandin::script(ScriptRule rule) {
  if (ollama_path(rule.path)) ollama_->script(std::move(rule));
  else api_->script(std::move(rule));
}

void ModelsStandin::clear_scripts() {
  api_->clear_scripts();
  ollama_->clear_scripts();
}

// Hosted API requests come first, then Ollama's, so the list is not in order of arrival across the
// ports. The two are read one after the other, not as one snapshot. Requests to the LM Studio port
// are not included.
std::vector<ReceivedRequest> ModelsStandin::requests() const {
  auto out = api_->requests();
  auto local = ollama_->requests();
  out.insert(out.end(), local.begin(), local.end());
  return out;
}

std::vector<ReceivedRequest> ModelsStandin::requests_to(std::string_view path) const {
  return ollama_path(path) ? ollama_->requests_to(path) : api_->requests_to(path);
}

void ModelsStandin::clear_requests() {
  api_->clear_requests();
  ollama_->clear_requests();
}

// Waits on the one server the path belongs to, so requests on the other port do not count.
bool ModelsStandin::wait_for_requests(std::string_view path, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
  return ollama_path(path) ? ollama_->wait_for_requests(path, count, timeout)
                           : api_->wait_for_requests(path, count, timeout);
}

void ModelsStandin::answer(Provider provider, ModelAnswer answer) { state_->add_answer(provider, std::move(answer)); }
void ModelsStandin::reset_answers() { state_->reset_answers(); }
void ModelsStandin::accept_keys(Provider provider, std::vector<std::string> keys) {
  state_->set_keys(provider, std::move(keys));
}
void ModelsStandin::set_ollama_model(OllamaModel model) { state_->set_model(std::move(model)); }

// The answers join the end of each provider's queue, so those queued earlier are served first. An
// unknown scenario is refused before anything is queued.
Expected<void, std::string> ModelsStandin::play(std::string_view scenario) {
  if (scenario != "agent-write-note") return std::unexpected("unknown scenario " + std::string(scenario));
  for (Provider provider : {Provider::Anthropic, Provider::OpenAI, Provider::Gemini, Provider::Ollama}) {
    // Each provider's first request gets the tool call and its second the final text, so order
    // matters. After that, take_answer uses the fallback again. The call is plain JSON inside the
    // answer text, so the same string serves all four shapes.
    answer(provider, {.text = {R"({"action":{"tool":"write_file","input":{"path":"notes/hello.md","content":"hello\n"}}})"},
                      .times = 1});
    answer(provider, {.text = {R"({"final":"Wrote notes/hello.md."})"}, .times = 1});
  }
  return {};
}

}  // namespace velmoria::standin::models
