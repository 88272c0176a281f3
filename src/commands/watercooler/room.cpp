/*
 * Turns each team-room command into one HTTP request and its reply into a typed record. A command
 * describes its request as a RoomCall, and for_room checks the scope before it moves the work to a
 * blocking worker. There send_room_call collects the bearer and the base URL, sends the request
 * and hands the outcome to read_room_reply, together with the reader for that command. The
 * commands share no state, so they may run in any order.
 */
#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "commands/watercooler/room_commands.h"
#include "commands/watercooler/room_reader.h"
#include "commands/wishes/desk_call.h"

namespace velmoria::commands::watercooler {

using wishes::DeskAnswer;

namespace {

// One room request: method, path, GET query pairs in order, POST body, extra headers.
struct RoomCall {
  // A view, so it must point at text that outlives the call's trip to the worker; the commands
  // here pass literals.
  std::string_view method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<Json> body;
  // Set by room_becomes_brain alone; when absent, no such header is added.
  std::optional<std::string> idempotency_key;
};

// Bearer, base URL, then the one request. `check` runs after both were found (the gathering id).
template <class Check>
Expected<Expected<DeskAnswer, std::string>, IpcError> send_room_call(const std::string& tenant_id, const RoomCall& call,
                                                                     Check check) {
  // A failure here returns at once, as there is no bearer to wipe yet.
  auto bearer = TRY(wishes::desk_bearer(tenant_id));
  auto base = home::base_url();
  // A missing base URL is folded into the same result as a failed check, and the check is then
  // skipped. Both failures so leave through the one exit below that wipes the bearer; a TRY on the
  // base URL would return without wiping it.
  Expected<void, IpcError> checked = base ? check() : Expected<void, IpcError>(std::unexpected(base.error()));
  if (!checked) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(checked).error());
  }
  auto request = wishes::desk_request(call.method, *base + call.path, bearer);
  // The wipe has to follow desk_request, which reads the bearer, and comes before the exchange, so
  // this copy is not held while the network is awaited.
  runtime::wipe(bearer);
  for (const auto& [name, value] : call.query) request.add_query(name, value);
  if (call.body) request.json_body(*call.body);
  if (call.idempotency_key) request.set_header("Idempotency-Key", *call.idempotency_key);
  // Two layers come back. The outer error means the call could not be made or completed here, and
  // callers pass it on with TRY; the inner result, an answer or a string, goes to read_room_reply.
  return wishes::desk_exchange(std::move(request));
}

// For calls whose path holds no caller's text: the check passes every time.
Expected<Expected<DeskAnswer, std::string>, IpcError> send_room_call(const std::string& tenant_id, const RoomCall& call) {
  return send_room_call(tenant_id, call, [] { return Expected<void, IpcError>{}; });
}

template <class R, class Body>
Async<R> for_room(std::string_view label, const std::string& scope_id, Body body) {
  // A refused scope is answered as an already finished result, so no worker is started. The
  // resolved scope itself is not used further; the commands send the id they were given.
  if (auto scope = auth::resolve_personal_scope(scope_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking(label, std::move(body));
}

// A page read: tenant_id, the gathering (the room's default when none is named), the cursor only
// when given.
Async<Expected<RoomMessagesResponse, IpcError>> read_page(std::string_view label, std::string path, std::string scope_id,
                                                          std::optional<std::string> gathering_id, std::string_view cursor_name,
                                                          std::optional<std::string> cursor) {
  using R = Expected<RoomMessagesResponse, IpcError>;
  // The default replaces only an absent gathering: an empty string that was given is sent as it
  // is. With none named, the query reads tenant_id, then gathering_id=the-watercooler. The scope
  // id is copied here because the lines below still need it.
  RoomCall call{"GET", std::move(path), {{"tenant_id", scope_id}, {"gathering_id", gathering_id.value_or(std::string(kDefaultGathering))}},
                std::nullopt, std::nullopt};
  // The name is `before` or `after`, depending on the command. It is a view, copied into the query
  // now so that the worker does not depend on it.
  if (cursor) call.query.emplace_back(std::string(cursor_name), *cursor);
  // The worker runs after these parameters are gone, so the lambda owns its data. The scope id is
  // captured by copy on purpose: for_room reads the same string by reference, and a move in the
  // capture would empty it before the check.
  return for_room<R>(label, scope_id, [scope_id, call = std::move(call)]() -> R {
    // An outer error returns from the lambda here, so the reader runs only when there is an
    // outcome to read.
    return read_room_reply(TRY(send_room_call(scope_id, call)), read_room_messages);
  });
}

}  // namespace

Async<Expected<RoomMessagesResponse, IpcError>> room_list_messages(std::string scope_id,
                                                                   std::optional<std::string> gathering_id,
                                                                   std::optional<std::string> before,
                                                                   State<auth::ActiveTenant>) {
  // Both page commands share read_page and differ in label, path and cursor name alone.
  return read_page("room list messages", "/room/messages", std::move(scope_id), std::move(gathering_id), "before",
                   std::move(before));
}

Async<Expected<RoomMessagesResponse, IpcError>> room_messages_since(std::string scope_id,
                                                                    std::optional<std::string> gathering_id,
                                                                    std::optional<std::string> after,
                                                                    State<auth::ActiveTenant>) {
  return read_page("room messages since", "/room/messages/since", std::move(scope_id), std::move(gathering_id), "after",
                   std::move(after));
}

Async<Expected<RoomPostResponse, IpcError>> room_post_message(std::string scope_id, std::string body,
                                                              std::optional<std::string> gathering_id,
                                                              std::optional<std::string> parent_id,
                                                              State<auth::ActiveTenant>) {
  using R = Expected<RoomPostResponse, IpcError>;
  // Only the keys given: a post has no default gathering.
  Json post{{"tenant_id", scope_id}, {"body", std::move(body)}};
  // An absent value leaves its key out of the body altogether, where storing the optional's
  // emptiness would send a null.
  if (gathering_id) post["gathering_id"] = *gathering_id;
  if (parent_id) post["parent_id"] = *parent_id;
  // The query stays empty, since a post carries its tenant id in the JSON body; the GET commands
  // carry it in the query.
  RoomCall call{"POST", "/room/messages", {}, std::move(post), std::nullopt};
  return for_room<R>("room post message", scope_id, [scope_id, call = std::move(call)]() -> R {
    return read_room_reply(TRY(send_room_call(scope_id, call)), read_room_post);
  });
}

Async<Expected<RoomPresenceResponse, IpcError>> room_presence(std::string scope_id, State<auth::ActiveTenant>) {
  using R = Expected<RoomPresenceResponse, IpcError>;
  return for_room<R>("room presence", scope_id, [scope_id]() -> R {
    // Built on the worker, as the captured scope id is all it needs.
    RoomCall call{"GET", "/room/presence", {{"tenant_id", scope_id}}, std::nullopt, std::nullopt};
    return read_room_reply(TRY(send_room_call(scope_id, call)), read_room_presence);
  });
}

Async<Expected<std::monostate, IpcError>> room_heartbeat(std::string scope_id, State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  return for_room<R>("room heartbeat", scope_id, [scope_id]() -> R {
    RoomCall call{"POST", "/room/presence/heartbeat", {}, Json{{"tenant_id", scope_id}}, std::nullopt};
    // Any one JSON value is a success; it is read and dropped.
    auto outcome = TRY(send_room_call(scope_id, call));
    // The reader accepts whatever value it is handed, so the reply's shape cannot make a heartbeat
    // fail; errors from sending have already returned through TRY.
    return read_room_reply(outcome, [](const runtime::WireValue&) -> runtime::WireResult<std::monostate> {
      return std::monostate{};
    });
  });
}

Async<Expected<RoomGatheringsResponse, IpcError>> room_gatherings(std::string scope_id, State<auth::ActiveTenant>) {
  using R = Expected<RoomGatheringsResponse, IpcError>;
  return for_room<R>("room gatherings", scope_id, [scope_id]() -> R {
    RoomCall call{"GET", "/room/gatherings", {{"tenant_id", scope_id}}, std::nullopt, std::nullopt};
    return read_room_reply(TRY(send_room_call(scope_id, call)), read_room_gatherings);
  });
}

Async<Expected<BecomesBrainResponse, IpcError>> room_becomes_brain(std::string scope_id, std::string gathering_id,
                                                                   std::string decision, std::string idempotency_key,
                                                                   State<auth::ActiveTenant>) {
  using R = Expected<BecomesBrainResponse, IpcError>;
  // These three strings are moved because only the worker uses them, while the scope id is copied
  // for the check in for_room.
  return for_room<R>("room becomes brain", scope_id,
                     [scope_id, gathering_id = std::move(gathering_id), decision = std::move(decision),
                      key = std::move(idempotency_key)]() -> R {
                       // The id goes into the path as given: "g1" yields
                       // /room/gatherings/g1/becomes-brain. Joining it before the check is
                       // harmless, because send_room_call builds no request from the path until
                       // the check has passed. The key is copied, which leaves the original for
                       // the check to read.
                       RoomCall call{"POST", "/room/gatherings/" + gathering_id + "/becomes-brain", {},
                                     Json{{"tenant_id", scope_id}, {"decision", decision}}, key};
                       // Capturing by reference is sound because send_room_call runs the check
                       // before it returns. It comes after the bearer and base URL lookups, so
                       // their errors win over a bad id, and a bad id wins over a bad key.
                       auto check = [&]() -> Expected<void, IpcError> {
                         TRY(auth::runtime_path_segment("gathering id", gathering_id));
                         // The key is sent only as a header: one holding a line break would add headers.
                         if (!valid_idempotency_key(key)) return std::unexpected(IpcError::runtime("invalid idempotency key"));
                         return {};
                       };
                       return read_room_reply(TRY(send_room_call(scope_id, call, check)), read_becomes_brain);
                     });
}

void declare_room_commands(CommandTable& table) {
  // C++ keeps no parameter names at run time, so they are listed by hand in the function's own
  // order and must change along with it. The trailing State parameter is not listed.
  table.add("room_list_messages", &room_list_messages, {"scope_id", "gathering_id", "before"})
      .owner(25)
      .doc(" One page of a gathering's messages (the room's default gathering when none is named); `before` pages back,"
           " and the answer's `next_before` is the next older page's cursor, or null.");
  table.add("room_messages_since", &room_messages_since, {"scope_id", "gathering_id", "after"})
      .owner(25)
      .doc(" The messages that arrived after the cursor `after`, to catch up on new ones.");
  table.add("room_post_message", &room_post_message, {"scope_id", "body", "gathering_id", "parent_id"})
      .owner(25)
      .doc(" Posts a message, into a gathering and as an answer to `parent_id` when they are given; answers the stored message.");
  table.add("room_presence", &room_presence, {"scope_id"}).owner(25).doc(" Who is present in the room.");
  table.add("room_heartbeat", &room_heartbeat, {"scope_id"}).owner(25).doc(" Reports that the member is present in the room.");
  table.add("room_gatherings", &room_gatherings, {"scope_id"}).owner(25).doc(" The room's gatherings.");
  // The key is the caller's: nothing here makes one up, so a retry has to pass the same key again.
  table.add("room_becomes_brain", &room_becomes_brain, {"scope_id", "gathering_id", "decision", "idempotency_key"})
      .owner(25)
      .doc(" Writes a gathering's decision into the shared brain. The key travels in the Idempotency-Key header, so a retry"
           " of the same intent replays the first write.");
}

}  // namespace velmoria::commands::watercooler
