// The command table: each command is declared once, as a plain function plus its name and the
// names of its JSON parameters. Argument reading (with the surface's exact error texts), the reply
// forms and the command's schema description are all derived from that one declaration.
//
//   table.add("open_external_url", &open_external_url, {"url"}).owner(1).doc("Opens ...");
//   table.add("tenant_switch", &tenant_switch, {"tenant_id"}).inline_run();
//
// Parameter types decide the rest: AppHandle& and State<T> are injected by the shell;
// std::optional<T> is an optional argument (missing and null alike give absent); any other type is a
// required argument read with its JsonCodec. The return type gives the reply form: Expected<T, E>
// (fallible), a plain T (bare value), void (answers null), or Async<...> of those (finished later).
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/record.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/invocation.h"
#include "ipc/ipc_error.h"
#include "schema/schema_type.h"

namespace velmoria {

// ---- argument reader texts ----------------------------------------------------------------------

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string missing_state_text(std::string_view command, std::string_view state);
std::string lower_camel_key(std::string_view snake_name);

// ---- declarations -------------------------------------------------------------------------------

enum class ArgKind { Json, State, App, Window };
enum class ResultForm { None, Bare, Fallible };

struct ArgSpec {
  ArgKind kind = ArgKind::Json;
  std::string_view name;   // declared name, snake_case (JSON arguments only)
  std::string key;         // wire key, lower camel case (JSON arguments only)
  std::string_view type;   // what the schema calls the type: "String", "u64", "[String]", "ActiveTenant", ...
  bool optional = false;
  bool (*managed)(const AppHandle&) = nullptr;  // State arguments: whether the application holds it
};

class CommandEntry {
 public:
  using Runner = std::function<void(const CommandEntry&, Invocation&, AppHandle&)>;
  using Describer = std::function<schema::CommandDescription(const CommandEntry&, schema::TypeRegistry&)>;

  CommandEntry(std::string_view name, std::vector<ArgSpec> args, ResultForm form, Runner run, Describer describe,
               bool deferred = false)
      : name_(name), args_(std::move(args)), form_(form), run_(std::move(run)), describe_(std::move(describe)),
        deferred_(deferred) {}

  CommandEntry& inline_run() { inline_ = true; return *this; }
  CommandEntry& owner(int subsystem) { owner_ = subsystem; return *this; }
  CommandEntry& doc(std::string_view text) { docs_ = text; return *this; }

  std::string_view name() const { return name_; }
  bool runs_inline() const { return inline_; }
  // The body answers an Async: its work is handed to the blocking pool.
  bool deferred() const { return deferred_; }
  int owner() const { return owner_; }
  std::string_view docs() const { return docs_; }
  ResultForm result_form() const { return form_; }
  const std::vector<ArgSpec>& args() const { return args_; }

  // Reads the arguments, runs the body and replies (now, or later for an Async body).
  void run(Invocation& invocation, AppHandle& app) const { run_(*this, invocation, app); }
  schema::CommandDescription describe(schema::TypeRegistry& registry) const { return describe_(*this, registry); }

 private:
  std::string_view name_;
  std::vector<ArgSpec> args_;
  ResultForm form_;
  Runner run_;
  Describer describe_;
  bool deferred_ = false;
  bool inline_ = false;
  int owner_ = 0;
  std::string_view docs_;
};

namespace command_detail {

using velmoria::is_optional;
template <class T> struct is_expected : std::false_type {};
template <class T, class E> struct is_expected<Expected<T, E>> : std::true_type {};
template <class T> struct is_async : std::false_type {};
template <class R> struct is_async<Async<R>> : std::true_type {};
template <class T> struct is_state : std::false_type {};
template <class T> struct is_state<State<T>> : std::true_type {};

template <class P>
constexpr ArgKind arg_kind() {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<D, AppHandle>) return ArgKind::App;
  else if constexpr (std::is_same_v<D, CallingWindow>) return ArgKind::Window;
  else if constexpr (is_state<D>::value) return ArgKind::State;
  else return ArgKind::Json;
}

template <class D> struct StateType;
template <class T> struct StateType<State<T>> { using type = T; };

// How a parameter is held between reading and the call.
template <class P>
using Stored = std::conditional_t<arg_kind<P>() == ArgKind::App, AppHandle*, std::remove_cvref_t<P>>;

template <class P>
Expected<Stored<P>, std::string> read_param(const ArgSpec& spec, std::string_view command, Invocation& inv, AppHandle& app) {
  using D = std::remove_cvref_t<P>;
  if constexpr (arg_kind<P>() == ArgKind::App) {
    return &app;
  } else if constexpr (arg_kind<P>() == ArgKind::Window) {
    return inv.window;
  } else if constexpr (arg_kind<P>() == ArgKind::State) {
    using T = typename StateType<D>::type;
    T* state = app.state<T>();
    if (!state) return std::unexpected(missing_state_text(command, spec.type));
    return State<T>(*state);
  } else {
    if (std::holds_alternative<Bytes>(inv.payload))
      return std::unexpected(invalid_args_text(spec.key, command, bytes_payload_text(command, spec.key)));
    const Json& payload = std::get<Json>(inv.payload);
    const Json* value = nullptr;
    if (payload.is_object()) {
      auto it = payload.find(spec.key);
      if (it != payload.end()) value = &*it;
    }
    if constexpr (is_optional<D>::value) {
      if (!value || value->is_null()) return D{};
      auto read = JsonCodec<typename D::value_type>::read(*value);
      if (!read) return std::unexpected(invalid_args_text(spec.key, command, read.error().message));
      return D(std::move(*read));
    } else {
      if (!value) return std::unexpected(invalid_args_text(spec.key, command, missing_key_text(command, spec.key)));
      auto read = JsonCodec<D>::read(*value);
      if (!read) return std::unexpected(invalid_args_text(spec.key, command, read.error().message));
      return std::move(*read);
    }
  }
}

template <class P>
decltype(auto) pass(Stored<P>& stored) {
  if constexpr (arg_kind<P>() == ArgKind::App) return *stored;
  else return std::move(stored);
}

std::string json_text_of_string(std::string_view text);  // a JSON string literal, or the writer's error

Reply reply_ok(const Json& value);

// The answer to a body that threw: logged with what it threw, answered as the command's failed worker.
Reply thrown_body_reply(std::string_view command, std::exception_ptr thrown);

// The same reply as reply_ok(write_json(value)), written straight to text: a large answer never
// becomes a tree that is built, serialised and freed.
template <class T>
Reply reply_ok_of(const T& value) {
  std::string text;
  try {
    append_json_text(text, value);
  } catch (const Json::exception& e) {
    return Reply{false, json_text_of_string(e.what())};
  }
  return Reply{true, std::move(text)};
}
inline Reply reply_error(std::string_view text) { return Reply{false, json_text_of_string(text)}; }

template <class E>
std::string error_text(const E& error) {
  if constexpr (std::is_same_v<E, IpcError>) return error.display();
  else if constexpr (std::is_same_v<E, std::string>) return error;
  else if constexpr (WireEnum<E>) return std::string(enum_name(error));
  else return error.display();
}

// An IpcError's reply carries its mark of a sentence for a person; other errors carry none.
template <class E>
Reply error_reply(const E& error) {
  Reply reply = reply_error(error_text(error));
  if constexpr (std::is_same_v<E, IpcError>) reply.said = error.is_sentence();
  return reply;
}

// Turns a body's finished result into the reply.
template <class R>
Reply to_reply(R& result) {
  if constexpr (is_expected<R>::value) {
    if (!result) return error_reply(result.error());
    return reply_ok_of(*result);
  } else {
    return reply_ok_of(result);
  }
}

template <class R> struct Finished { using type = R; };
template <class R> struct Finished<Async<R>> { using type = R; };

template <class R>
constexpr ResultForm result_form() {
  using F = typename Finished<R>::type;
  if constexpr (std::is_void_v<F>) return ResultForm::None;
  else if constexpr (is_expected<F>::value) return ResultForm::Fallible;
  else return ResultForm::Bare;
}

template <class R>
std::optional<schema::ResultDescription> describe_result(schema::TypeRegistry& registry) {
  using F = typename Finished<R>::type;
  if constexpr (std::is_void_v<F>) {
    return std::nullopt;
  } else if constexpr (is_expected<F>::value) {
    using T = typename F::value_type;
    using E = typename F::error_type;
    schema::ResultDescription d;
    d.form = schema::ResultDescription::Form::Fallible;
    d.ok = schema::SchemaType<T>::describe(registry);
    if constexpr (WireEnum<E>) d.error = schema::SchemaType<E>::describe(registry);
    else d.error = schema::TypeDescription::of(schema::Primitive::String);
    return d;
  } else {
    schema::ResultDescription d;
    d.form = schema::ResultDescription::Form::Bare;
    d.ok = schema::SchemaType<F>::describe(registry);
    return d;
  }
}

template <class R, class... P, std::size_t... I>
void run_body(R (*body)(P...), const CommandEntry& entry, Invocation& inv, AppHandle& app, std::index_sequence<I...>) {
  std::tuple<std::optional<Stored<P>>...> slots;
  std::optional<std::string> failure;
  // Arguments are read in declared order; the first failure stops the reading and the body never runs.
  [[maybe_unused]] auto read_one = [&]<std::size_t K>() {
    if (failure) return;
    using PK = std::tuple_element_t<K, std::tuple<P...>>;
    auto value = read_param<PK>(entry.args()[K], entry.name(), inv, app);
    if (!value) failure = std::move(value).error();
    else std::get<K>(slots).emplace(std::move(*value));
  };
  try {
    (read_one.template operator()<I>(), ...);
  } catch (...) {
    // Memory ran short copying an argument, say: answered as a failed worker, as a throwing body.
    inv.reply(thrown_body_reply(entry.name(), std::current_exception()));
    return;
  }
  if (failure) {
    inv.reply(reply_error(*failure));
    return;
  }
  // A body that throws is answered as a failed worker of this command, once; the thread goes on.
  std::exception_ptr thrown;
  auto call = [&]() -> std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> {
    try {
      if constexpr (std::is_void_v<R>) {
        body(pass<P>(*std::get<I>(slots))...);
        return std::monostate{};
      } else {
        return body(pass<P>(*std::get<I>(slots))...);
      }
    } catch (...) {
      thrown = std::current_exception();
      return std::nullopt;
    }
  };
  auto result = call();
  if (!result) {
    inv.reply(thrown_body_reply(entry.name(), thrown));
    return;
  }
  if constexpr (std::is_void_v<R>) {
    inv.reply(reply_ok(Json(nullptr)));
  } else if constexpr (is_async<R>::value && std::is_void_v<typename Finished<R>::type>) {
    std::move(*result).start(app.pools(), [reply = std::move(inv.reply)]() mutable { reply(reply_ok(Json(nullptr))); });
  } else if constexpr (is_async<R>::value) {
    using F = typename Finished<R>::type;
    std::move(*result).start(app.pools(), [reply = std::move(inv.reply)](F finished) mutable { reply(to_reply(finished)); });
  } else {
    inv.reply(to_reply(*result));
  }
}

template <class P>
std::string_view json_type_label() {
  using D = std::remove_cvref_t<P>;
  if constexpr (arg_kind<P>() == ArgKind::State) {
    return StateType<D>::type::state_name;
  } else {
    return {};
  }
}

}  // namespace command_detail

class CommandTable {
 public:
  // Declares one command. `json_names` are the snake_case names of the body's JSON parameters, in
  // order; injected parameters take no name.
  template <class R, class... P>
  CommandEntry& add(std::string_view name, R (*body)(P...), std::initializer_list<std::string_view> json_names = {}) {
    using namespace command_detail;
    std::vector<ArgSpec> args;
    auto names = json_names.begin();
    bool too_few = false;
    [[maybe_unused]] auto declare = [&]<class PK>() {
      ArgSpec spec;
      spec.kind = arg_kind<PK>();
      if (spec.kind == ArgKind::Json) {
        if (names == json_names.end()) { too_few = true; return; }
        spec.name = *names++;
        spec.key = lower_camel_key(spec.name);
        spec.optional = velmoria::is_optional<std::remove_cvref_t<PK>>::value;
      } else if (spec.kind == ArgKind::State) {
        spec.type = json_type_label<PK>();
      }
      if constexpr (arg_kind<PK>() == ArgKind::State)
        spec.managed = [](const AppHandle& app) {
          return app.state<typename StateType<std::remove_cvref_t<PK>>::type>() != nullptr;
        };
      args.push_back(std::move(spec));
    };
    (declare.template operator()<P>(), ...);
    if (too_few || names != json_names.end())
      fatal(fmt::format("command {} declares {} argument names for a different number of JSON parameters", name,
                        json_names.size()));

    auto run = [body](const CommandEntry& entry, Invocation& inv, AppHandle& app) {
      run_body(body, entry, inv, app, std::index_sequence_for<P...>{});
    };
    auto describe = [](const CommandEntry& entry, schema::TypeRegistry& registry) {
      schema::CommandDescription d;
      d.name = entry.name();
      d.docs = entry.docs();
      d.asynchronous = !entry.runs_inline();
      std::size_t index = 0;
      [[maybe_unused]] auto describe_arg = [&]<class PK>() {
        const ArgSpec& spec = entry.args()[index++];
        if constexpr (arg_kind<PK>() == ArgKind::Json)
          d.arguments.emplace_back(spec.name, schema::SchemaType<std::remove_cvref_t<PK>>::describe(registry));
      };
      (describe_arg.template operator()<P>(), ...);
      d.result = describe_result<R>(registry);
      return d;
    };
    return insert(std::make_unique<CommandEntry>(name, std::move(args), result_form<R>(), std::move(run), std::move(describe),
                                                 is_async<R>::value));
  }

  // Exact, case-sensitive match; nothing else.
  const CommandEntry* find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }
  // In registration order until `order_by`, then in that order.
  const std::deque<std::unique_ptr<CommandEntry>>& entries() const { return entries_; }

  // Puts the entries in the order of `names`; entries it does not name follow, keeping the order
  // they were declared in. A name with no entry is skipped.
  void order_by(std::span<const std::string_view> names);

 private:
  CommandEntry& insert(std::unique_ptr<CommandEntry> entry);

  std::deque<std::unique_ptr<CommandEntry>> entries_;
  std::unordered_map<std::string_view, const CommandEntry*> by_name_;
};

}  // namespace velmoria
