/*
 * Turns a runtime reply into a BuilderSessionStartResponse in two stages that are run in order.
 * read_start checks the shape, with each listed key required and read as its type;
 * check_atomic_contract then checks that the ids belong together and to the requested scope. The
 * second stage leaves the record as it is, so trimmed text serves only for comparing.
 */
#include "commands/builder_sessions/builder_session_reader.h"

#include <algorithm>

#include "commands/desk_wire.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::builder_sessions {

using namespace desk_wire;

namespace {

const auto& s = runtime::read_wire_string;

WireResult<BuilderSessionWishDto> read_wish(const WireValue& v) {
  // Static, so the field table is built on the first call and reused.
  static const std::vector<WireField<BuilderSessionWishDto>> f{required("id", &BuilderSessionWishDto::id, s)};
  return object_record(v, "BuilderSessionWishDto", f);
}

WireResult<BuilderSessionGatheringDto> read_gathering(const WireValue& v) {
  using G = BuilderSessionGatheringDto;
  static const std::vector<WireField<G>> f{required("gathering_id", &G::gathering_id, s), required("title", &G::title, s),
                                           required("status", &G::status, s), required("created_at", &G::created_at, s),
                                           required("last_activity_at", &G::last_activity_at, s)};
  return object_record(v, "BuilderSessionGatheringDto", f);
}

}  // namespace

WireResult<BuilderSessionStartResponse> read_start(const WireValue& v) {
  using S = BuilderSessionStartResponse;
  static const std::vector<WireField<S>> f{required("session_id", &S::session_id, s), required("tenant_id", &S::tenant_id, s),
                                           required("wish", &S::wish, read_wish),
                                           required("gathering", &S::gathering, read_gathering),
                                           required("replayed", &S::replayed, runtime::read_wire_bool)};
  return object_record(v, "BuilderSessionStartResponse", f);
}

Expected<void, IpcError> check_atomic_contract(const BuilderSessionStartResponse& start, std::string_view scope) {
  const std::string_view session = text::trim_unicode_whitespace(start.session_id);
  const std::string_view wish = text::trim_unicode_whitespace(start.wish.id);
  const std::string_view gathering = text::trim_unicode_whitespace(start.gathering.gathering_id);
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // For session "ab-1" the gathering must be "build-ab-1". The session is thus held to the
  // gathering's character set and to 122 characters, 128 less the six of the prefix. starts_with
  // must come before substr(6), which would throw on a text shorter than six.
  const bool complete = !session.empty() && start.tenant_id == scope && !wish.empty() &&
                        gathering != "the-watercooler" && !gathering.empty() && gathering.size() <= 128 &&
                        std::all_of(gathering.begin(), gathering.end(), plain) && gathering.starts_with("build-") &&
                        gathering.substr(6) == session;
  if (!complete) return std::unexpected(IpcError::runtime("builder-session response failed its atomic contract"));
  return {};
}

}  // namespace velmoria::commands::builder_sessions
