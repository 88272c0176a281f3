/*
 * Reads and replaces one scope's board layout through the runtime's /master/layout. Both commands
 * check the scope id first, then hand a blocking job to run_blocking; the job fetches the scope's
 * bearer, sends the request through layout_call and passes the outcome on. Turning a status and
 * text into an answer is kept in parse_get and classify_put, which do no network work and can be
 * exercised alone.
 */
#include "commands/master_layout/master_layout.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::home {

namespace {

using runtime::WireField;

// All three members are required, so a placement lacking one is a read error. The table is a
// function-local static: it is built once on first use, and the returned reference stays valid
// afterwards.
const std::vector<WireField<LayoutInstance>>& instance_fields() {
  using L = LayoutInstance;
  using P = WireField<L>::Presence;
  static const std::vector<WireField<L>> f{
      {"key", P::Required, runtime::wire_member(&L::key, runtime::read_wire_string)},
      {"widgetId", P::Required, runtime::wire_member(&L::widget_id, runtime::read_wire_string)},
      {"size", P::Required, runtime::wire_member(&L::size, runtime::read_wire_string)}};
  return f;
}

// The envelope around the layout, needed because the list arrives under a "layout" key and not as
// the top-level value.
struct LayoutReply {
  MasterLayout layout;
};

const std::vector<WireField<LayoutReply>>& reply_fields() {
  using P = WireField<LayoutReply>::Presence;
  static const std::vector<WireField<LayoutReply>> f{
      {"layout", P::Defaulted,
       [](const runtime::WireValue& v, LayoutReply& out) -> Expected<void, runtime::WireReadError> {
         // Leaves the optional empty, the same result as a reply with no "layout" key. So {} and
         // {"layout": null} both mean nothing is stored, while {"layout": []} goes on to the next
         // line and yields a present, empty list.
         if (v.kind == runtime::WireValue::Kind::Null) return {};
         out.layout = TRY(runtime::wire_records(instance_fields(), "LayoutInstance")(v));
         return {};
       }}};
  return f;
}

IpcError not_authorized() { return IpcError::runtime("not authorized for master layout"); }

}  // namespace

bool valid_layout_scope_id(std::string_view scope_id) { return auth::scope_id_characters_only(scope_id); }

// The status is settled before the text is looked at, so an error page is never parsed as a
// layout. Only 200 counts as success here: a 204, which classify_put accepts, is an error for a
// read.
Expected<MasterLayout, IpcError> parse_get(std::uint16_t status, std::string_view text) {
  if (status == 401 || status == 403) return std::unexpected(not_authorized());
  if (status != 200) return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  // The lambda is called at once so that TRY has something to return from: a syntax error and a
  // wrong shape both land in `read` and get the same prefix below.
  auto read = [&]() -> runtime::WireResult<LayoutReply> {
    auto value = TRY(runtime::parse_wire_json(text));
    return runtime::read_wire_record<LayoutReply>(value, "MasterLayoutReply", reply_fields());
  }();
  if (!read) return std::unexpected(IpcError::runtime("malformed master-layout response: " + read.error().message));
  return std::move(read->layout);
}

Expected<std::monostate, IpcError> classify_put(std::uint16_t status) {
  if (status == 200 || status == 204) return std::monostate{};
  if (status == 401 || status == 403) return std::unexpected(not_authorized());
  return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
}

namespace {

// An HTTP error status is not a failure at this level; it comes back as a normal reply for the
// caller to classify. Only a missing bearer, a missing base address or a failed exchange ends
// here.
Expected<Reply, IpcError> layout_call(const std::string& scope_id, std::string_view method, std::optional<Json> body) {
  auto bearer = TRY(converted_bearer(scope_id));
  auto base = base_url();
  if (!base) {
    // This early return skips the wipe further down, so the bearer has to be cleared here as well.
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  auto request = home_request(method, *base + "/master/layout", bearer);
  // The bearer is cleared before the exchange starts, so the request must already carry its own
  // copy by this point.
  runtime::wipe(bearer);
  if (body) request.json_body(*body);
  auto reply = exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error()));
  return std::move(*reply);
}

}  // namespace

Async<Expected<MasterLayout, IpcError>> master_layout_get(std::string scope_id) {
  using R = Expected<MasterLayout, IpcError>;
  if (!valid_layout_scope_id(scope_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid scope id")));
  return run_blocking("master layout get", [scope_id = std::move(scope_id)]() -> R {
    auto reply = TRY(layout_call(scope_id, "GET", std::nullopt));
    // Checked before parsing, so an overlong layout gets its own message. Other statuses skip the
    // check since their text is not used: an overlong 403 still reads as not authorized.
    if (reply.status == 200 && reply.over_cap)
      return std::unexpected(IpcError::runtime("malformed master-layout response: the reply is longer than allowed"));
    return parse_get(reply.status, reply.text());
  });
}

Async<Expected<std::monostate, IpcError>> master_layout_put(std::string scope_id, std::vector<LayoutInstance> layout) {
  using R = Expected<std::monostate, IpcError>;
  if (!valid_layout_scope_id(scope_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid scope id")));
  return run_blocking("master layout put", [scope_id = std::move(scope_id), layout = std::move(layout)]() -> R {
    // An empty vector is sent as {"layout": []}, which stores an empty board; this command has no
    // way to send null.
    auto reply = TRY(layout_call(scope_id, "PUT", Json{{"layout", write_json(layout)}}));
    return classify_put(reply.status);
  });
}

void declare_master_layout_commands(CommandTable& table) {
  table.add("master_layout_put", &master_layout_put, {"scope_id", "layout"})
      .owner(17)
      .doc(" Stores the Master board layout of `scope_id`, authorised by that scope's own bearer; replaces it whole.");
  table.add("master_layout_get", &master_layout_get, {"scope_id"})
      .owner(17)
      .doc(" The saved Master board layout of `scope_id`, authorised by that scope's own bearer; null when none is\n"
           " saved, and the interface keeps its default board.");
}

}  // namespace velmoria::commands::home
