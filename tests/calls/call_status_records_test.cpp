/*
 * Checks the rules that decide which call statuses, discovery pages and resolution answers are
 * accepted. Status cases start from a chain of builders, each adding to the one before, so that a
 * case spells out little more than its own departure from a good value. The status is then written
 * as text and read back by parse_wire_json before decode_status judges it. The discovery tests go
 * from the page as a whole, to single calls, to picking a call from a queue. The last test judges
 * resolution answers, first as values and then as JSON.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/calls/call_status.h"
#include "router_invoke/call_records/call_status_records.h"

namespace velmoria::commands {
namespace {

// Sixty-four lower-case hex digits, the form accepted for a job id and for the part of a call id
// after "call_".
const std::string kHex(64, 'a');

// The empty fields are present as null instead of being left out, because the decoder tells the
// two apart: the table below refuses a status whose resolution key is missing.
Json not_started() {
  return Json{{"job_id", nullptr},         {"stage_hash", nullptr},          {"phase", "NOT_STARTED"},
              {"next_unit", nullptr},      {"dispatch_state", nullptr},      {"history_status", "PENDING"},
              {"event_status", "NOT_REQUESTED"}, {"reason_code", nullptr},   {"history_reason_code", nullptr},
              {"event_reason_code", nullptr},    {"resolution", nullptr}};
}

// The phase is stored unchecked, so the table can also pass bad ones such as "ready" or "DONE".
// The job and stage hashes are set because a started phase needs them: READY with a null
// stage_hash is refused.
Json running(std::string phase) {
  Json s = not_started();
  s["phase"] = phase;
  s["job_id"] = kHex;
  s["stage_hash"] = std::string(64, 'b');
  return s;
}

Json event_offer() {
  return Json{{"kind", "EVENT"},
              {"client", {{"kind", "account"}, {"id", "acct-1"}}},
              {"connection_id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
              {"candidate_key", "cand_1-A"},
              {"expected_binding_token", std::string(64, 'c')}};
}

// An event offer decodes only together with the AWAITING_ASSOCIATION event status; the table swaps
// in PENDING and expects a refusal. The phase matters too: READY and COMPLETE may carry the offer,
// VERIFYING may not.
Json with_event_offer(std::string phase) {
  Json s = running(phase);
  s["event_status"] = "AWAITING_ASSOCIATION";
  s["resolution"] = event_offer();
  return s;
}

// False can come from either step, the reading of the text or the decoding of the status, so a
// failing case does not show which of them refused it.
bool decodes(const Json& status) {
  auto value = runtime::parse_wire_json(status.dump());
  return value && decode_status(*value).has_value();
}

TEST(CallStatusDecode, RulesTable) {
  struct Case {
    std::string_view what;
    // A factory, so that each case builds its own status when the loop reaches it. The cases that
    // capture by reference rely on the local strings below, which outlive the loop.
    std::function<Json()> status;
    bool decodes;
  };
  // Holds 200 one-byte characters. The table appends one more "x" to reach 201, the first length
  // refused for a client id.
  const std::string two_byte(200, 'x');
  std::string wide;
  // Each pass appends one character of two UTF-8 bytes, giving 400 bytes but 200 characters. The
  // table expects this id to decode, so the limit of 200 must count characters, not bytes.
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  // Limits are tested from both sides where they depend on the kind of unit: SCAN takes index 551
  // but not 552, EXTRACT takes 177 but not 178. The index 4294967296 would turn into 0 if cut to
  // 32 bits, so the range has to be checked before any narrowing. Reason codes are not tied to a
  // phase, while offers are: a CLIENT offer needs AWAITING_CLIENT and must leave its other four
  // fields null.
  const Case cases[] = {
      {"not started, empty", [] { return not_started(); }, true},
      {"not started with a job", [] { auto s = not_started(); s["job_id"] = kHex; return s; }, false},
      {"not started, history saved", [] { auto s = not_started(); s["history_status"] = "SAVED"; return s; }, false},
      {"not started with a client offer",
       [] { auto s = not_started(); s["resolution"] = Json{{"kind", "CLIENT"}, {"client", nullptr}, {"connection_id", nullptr}, {"candidate_key", nullptr}, {"expected_binding_token", nullptr}}; return s; },
       false},
      {"resolution key missing", [] { auto s = not_started(); s.erase("resolution"); return s; }, false},
      {"unknown key ignored", [] { auto s = not_started(); s["extra"] = 1; return s; }, true},
      {"ready", [] { return running("READY"); }, true},
      {"ready, upper-case job", [] { auto s = running("READY"); s["job_id"] = std::string(64, 'A'); return s; }, false},
      {"ready, 63-digit job", [] { auto s = running("READY"); s["job_id"] = std::string(63, 'a'); return s; }, false},
      {"ready, no stage", [] { auto s = running("READY"); s["stage_hash"] = nullptr; return s; }, false},
      {"scan 551", [] { auto s = running("SCANNING"); s["next_unit"] = {{"kind", "SCAN"}, {"index", 551}}; return s; }, true},
      {"scan 552", [] { auto s = running("SCANNING"); s["next_unit"] = {{"kind", "SCAN"}, {"index", 552}}; return s; }, false},
      {"extract 177", [] { auto s = running("EXTRACTING"); s["next_unit"] = {{"kind", "EXTRACT"}, {"index", 177}}; return s; }, true},
      {"extract 178", [] { auto s = running("EXTRACTING"); s["next_unit"] = {{"kind", "EXTRACT"}, {"index", 178}}; return s; }, false},
      {"verify 178", [] { auto s = running("VERIFYING"); s["next_unit"] = {{"kind", "VERIFY"}, {"index", 178}}; return s; }, false},
      {"negative index", [] { auto s = running("SCANNING"); s["next_unit"] = {{"kind", "SCAN"}, {"index", -1}}; return s; }, false},
      {"fractional index", [] { auto s = running("SCANNING"); s["next_unit"] = {{"kind", "SCAN"}, {"index", 1.5}}; return s; }, false},
      {"index 2^32", [] { auto s = running("SCANNING"); s["next_unit"] = {{"kind", "SCAN"}, {"index", 4294967296LL}}; return s; }, false},
      {"phase lower case", [] { return running("ready"); }, false},
      {"phase not listed", [] { return running("DONE"); }, false},
      {"any reason with any phase",
       [] { auto s = running("COMPLETE"); s["reason_code"] = "SCAN_FLAGGED"; s["event_reason_code"] = "EVENT_SOURCE_QUARANTINED"; s["dispatch_state"] = "SAFE_FAILURE"; return s; },
       true},
      {"client offer awaiting client",
       [] { auto s = running("AWAITING_CLIENT"); s["resolution"] = Json{{"kind", "CLIENT"}, {"client", nullptr}, {"connection_id", nullptr}, {"candidate_key", nullptr}, {"expected_binding_token", nullptr}}; return s; },
       true},
      {"client offer while scanning",
       [] { auto s = running("SCANNING"); s["resolution"] = Json{{"kind", "CLIENT"}, {"client", nullptr}, {"connection_id", nullptr}, {"candidate_key", nullptr}, {"expected_binding_token", nullptr}}; return s; },
       false},
      {"client offer carrying a client",
       [] { auto s = running("AWAITING_CLIENT"); s["resolution"] = Json{{"kind", "CLIENT"}, {"client", {{"kind", "contact"}, {"id", "c"}}}, {"connection_id", nullptr}, {"candidate_key", nullptr}, {"expected_binding_token", nullptr}}; return s; },
       false},
      {"event offer in complete", [] { return with_event_offer("COMPLETE"); }, true},
      {"event offer, 200 two-byte characters",
       [&] { auto s = with_event_offer("READY"); s["resolution"]["client"]["id"] = wide; return s; }, true},
      {"event offer, 201 characters",
       [&] { auto s = with_event_offer("READY"); s["resolution"]["client"]["id"] = two_byte + "x"; return s; }, false},
      {"event offer, empty client id", [] { auto s = with_event_offer("READY"); s["resolution"]["client"]["id"] = ""; return s; }, false},
      {"event offer while verifying", [] { return with_event_offer("VERIFYING"); }, false},
      {"event offer, event pending", [] { auto s = with_event_offer("READY"); s["event_status"] = "PENDING"; return s; }, false},
      {"event offer, upper-case connection",
       [] { auto s = with_event_offer("READY"); s["resolution"]["connection_id"] = "0F8FAD5B-D9CB-469F-A165-70867728950E"; return s; }, false},
      {"event offer, full stop in key", [] { auto s = with_event_offer("READY"); s["resolution"]["candidate_key"] = "a.b"; return s; }, false},
      {"event offer, 201-byte key", [] { auto s = with_event_offer("READY"); s["resolution"]["candidate_key"] = std::string(201, 'k'); return s; }, false},
      {"event offer, g in token",
       [] { auto s = with_event_offer("READY"); s["resolution"]["expected_binding_token"] = std::string(63, 'c') + "g"; return s; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.status()), c.decodes) << c.what;
  // A repeated key, which a JSON document cannot hold.
  std::string text = running("READY").dump();
  // Position 1 is just after the opening brace, and the object already has members, so the
  // trailing comma keeps the text well formed. Both copies of the key say READY, which means the
  // refusal is due to the repetition and not to a conflict of values.
  text.insert(1, R"("phase":"READY",)");
  // The parse result is used without a check, so parse_wire_json has to let the repeated key
  // through and leave the refusal to decode_status.
  EXPECT_FALSE(decode_status(*runtime::parse_wire_json(text)).has_value());
}

TEST(CallStatusDecode, TextChecks) {
  EXPECT_TRUE(call_id("call_" + kHex));
  // The length is right here, 63 digits and one more, so the upper-case letter alone causes the
  // refusal.
  EXPECT_FALSE(call_id("call_" + std::string(63, 'a') + "A"));
  EXPECT_FALSE(call_id("call_" + std::string(63, 'a')));
  EXPECT_FALSE(call_id("call_" + std::string(65, 'a')));
  EXPECT_FALSE(call_id("Call_" + kHex));
  EXPECT_FALSE(opaque(""));
  EXPECT_TRUE(opaque(std::string(4096, 'r')));
  EXPECT_FALSE(opaque(std::string(4097, 'r')));
  // These are control characters: tab, line feed, U+0085 written as two UTF-8 bytes, and DEL. The
  // third literal is split because "b" is itself a hex digit and would otherwise be read as part
  // of the \x85 escape.
  for (std::string_view bad : {"a\tb", "a\nb", "a\xc2\x85" "b", "\x7f"}) EXPECT_FALSE(opaque(bad)) << bad;
  // Text beyond ASCII is allowed. The no-break space U+00A0 lies just above the control range that
  // ends at U+009F, so a check that reached one too far would fail here.
  EXPECT_TRUE(opaque("rev 7 \xe2\x9c\x93 \xc2\xa0"));
}

// The tail must be one lower-case hex digit to complete a well-formed id of 64. The other values
// pass desk_accepts as they stand, which lets a test spoil one of them at a time.
DiscoveredCall discovered(std::string id_tail, std::string revision) {
  return DiscoveredCall{"call_" + std::string(63, 'a') + id_tail, std::move(revision), "granola",
                        "2026-11-02T15:30:00Z", "2027-11-02T15:30:00Z", "ready", true, std::nullopt};
}

TEST(CallDiscovery, EnvelopeAndAcceptance) {
  CallDiscoveryPage page{{}, std::nullopt, true, "new_format_sources_only"};
  EXPECT_TRUE(valid_envelope(page));
  // The fifty items share one call id and differ in revision, "r0" to "r49". That is allowed
  // because items are told apart by id and revision together; fifty is also the largest page
  // accepted.
  for (int i = 0; i < 50; ++i) page.items.push_back(discovered("b", "r" + std::to_string(i)));
  EXPECT_TRUE(valid_envelope(page));
  page.items.push_back(discovered("b", "r50"));
  EXPECT_FALSE(valid_envelope(page));
  // Going back to two items removes the size problem, so the next refusal can only come from the
  // repeated pair of id and revision.
  page.items.resize(2);
  page.items[1].source_revision = page.items[0].source_revision;
  EXPECT_FALSE(valid_envelope(page));
  // The new id ends the duplication but is malformed. The envelope is still valid: one unreadable
  // item does not sink the page, and it is left to readable to reject that item.
  page.items[1].call_id = "call_" + std::string(64, 'A');
  EXPECT_TRUE(valid_envelope(page));
  EXPECT_FALSE(readable(page.items[1]));
  for (std::string coverage : {"New_format_sources_only", "new_format_sources_only ", ""}) {
    CallDiscoveryPage other = page;
    other.coverage = coverage;
    EXPECT_FALSE(valid_envelope(other)) << coverage;
  }
  // The cursor and the end flag must agree. A page that has not reached the end needs a cursor,
  // and a page that has reached it must not carry one.
  CallDiscoveryPage more = page;
  more.pass_end_reached = false;
  EXPECT_FALSE(valid_envelope(more));
  // The cursor follows the same bounds as opaque text: 4096 characters pass, while the empty
  // string and one with a line feed are refused below.
  more.next_cursor = std::string(4096, 'c');
  EXPECT_TRUE(valid_envelope(more));
  more.next_cursor = "";
  EXPECT_FALSE(valid_envelope(more));
  more.next_cursor = "c\n";
  EXPECT_FALSE(valid_envelope(more));
  more.pass_end_reached = true;
  // This cursor is well formed, so the refusal comes from its presence on a page that says the
  // pass has ended.
  more.next_cursor = "c";
  EXPECT_FALSE(valid_envelope(more));

  struct Case {
    std::function<void(DiscoveredCall&)> change;
    bool accepted;
  };
  // The first case changes nothing and shows that the starting call is accepted, so each refusal
  // below it is the work of its one change. Provider names are compared with case, a date without
  // a time is not enough, and a consent version may be absent, empty or up to 100 characters long.
  const Case cases[] = {
      {[](DiscoveredCall&) {}, true},
      {[](DiscoveredCall& c) { c.provider = "Zoom"; }, false},
      {[](DiscoveredCall& c) { c.provider = "zoom"; }, true},
      {[](DiscoveredCall& c) { c.availability = "pending"; }, false},
      {[](DiscoveredCall& c) { c.occurred_at = "2026-11-02"; }, false},
      {[](DiscoveredCall& c) { c.retention_expires_at = "2026-11-02T15:30:00.000000000+01:00" + std::string(40, ' '); }, false},
      {[](DiscoveredCall& c) { c.consent_version = std::string(101, 'v'); }, false},
      {[](DiscoveredCall& c) { c.consent_version = std::string(100, 'v'); }, true},
      {[](DiscoveredCall& c) { c.consent_version = ""; }, true},
  };
  for (const auto& c : cases) {
    auto call = discovered("b", "r");
    c.change(call);
    EXPECT_EQ(desk_accepts(call), c.accepted) << write_json(call).dump();
  }
}

TEST(CallDiscovery, PageReadingIsStrictAboutItsKeys) {
  // The call has no consent version, yet write_json must still write the key as null. Otherwise
  // the erase below would remove nothing and the page would be accepted.
  const Json item = write_json(discovered("b", "r"));
  Json page{{"items", Json::array({item})}, {"next_cursor", nullptr}, {"pass_end_reached", true},
            {"coverage", "new_format_sources_only"}, {"extra", 1}};
  EXPECT_TRUE(read_discovery_page(*runtime::parse_wire_json(page.dump())));
  Json without = page;
  without["items"][0].erase("consent_version");
  EXPECT_FALSE(read_discovery_page(*runtime::parse_wire_json(without.dump())));
  // A null next_cursor was accepted above; leaving the key out is refused, so the reader does not
  // treat absent as null.
  Json no_cursor = page;
  no_cursor.erase("next_cursor");
  EXPECT_FALSE(read_discovery_page(*runtime::parse_wire_json(no_cursor.dump())));
}

TEST(CallDiscovery, FirstEligibleSkipsUnreadableAndExcludedCalls) {
  std::deque<DiscoveredCall> queue{discovered("b", "r1"), discovered("c", "r1"), discovered("d", "r1")};
  queue[1].call_id = "call_" + std::string(64, 'C');  // unreadable
  std::set<std::pair<std::string, std::string>> excluded{{queue[0].call_id, "r1"}};
  // The answer is a position in the queue, not a call. Position 0 is excluded by its id and
  // revision, position 1 has a malformed id, so the result is 2.
  EXPECT_EQ(first_eligible(queue, excluded), std::optional<std::size_t>(2));
  EXPECT_EQ(first_eligible(queue, {}), std::optional<std::size_t>(0));
  excluded.insert({queue[2].call_id, "r1"});
  // With the last readable call excluded as well, nothing is left and the result is empty instead
  // of a position past the end.
  EXPECT_EQ(first_eligible(queue, excluded), std::nullopt);
}

TEST(CallResolution, LocalTestsBeforeAnythingIsSent) {
  const std::string call = "call_" + kHex;
  // The three empty values at the end are the event reference, candidate key and binding token.
  // They go together: a client answer leaves them all empty and an event answer fills them all.
  const auto client_answer = [] {
    return CallResolutionBody{kHex, std::string(64, 'b'), {CallClientKind::Account, "acct:1.2"}, std::nullopt,
                              std::nullopt, std::nullopt};
  };
  const auto event_answer = [&] {
    auto b = client_answer();
    // The two ids follow different rules. The event id may be in upper case, while the table
    // refuses the same connection id once its letters are upper case.
    b.event_ref = CallRuleEvent{"0f8fad5b-d9cb-469f-a165-70867728950e", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"};
    b.candidate_key = "cand_1";
    b.expected_binding_token = std::string(64, 'c');
    return b;
  };
  struct Case {
    std::string_view what;
    std::function<CallResolutionBody()> body;
    bool sendable;
  };
  // The client id is held to a narrower alphabet than in a decoded status. Colons and full stops
  // are fine inside "acct:1.2", but a slash, a space or an id made up of full stops is refused.
  const Case cases[] = {
      {"client answer", client_answer, true},
      {"event answer, upper-case event id", event_answer, true},
      {"job upper case", [&] { auto b = client_answer(); b.job_id = std::string(64, 'A'); return b; }, false},
      {"job of 63", [&] { auto b = client_answer(); b.job_id = std::string(63, 'a'); return b; }, false},
      {"client answer with a key", [&] { auto b = client_answer(); b.candidate_key = "k"; return b; }, false},
      {"event answer without a key", [&] { auto b = event_answer(); b.candidate_key = std::nullopt; return b; }, false},
      {"key with a full stop", [&] { auto b = event_answer(); b.candidate_key = "a.b"; return b; }, false},
      {"key of 201", [&] { auto b = event_answer(); b.candidate_key = std::string(201, 'k'); return b; }, false},
      {"token of 63", [&] { auto b = event_answer(); b.expected_binding_token = std::string(63, 'c'); return b; }, false},
      {"connection upper case",
       [&] { auto b = event_answer(); b.event_ref->connection_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; return b; }, false},
      {"client id with a slash", [&] { auto b = client_answer(); b.client.id = "a/b"; return b; }, false},
      {"client id with a space", [&] { auto b = client_answer(); b.client.id = "a b"; return b; }, false},
      {"client id of full stops", [&] { auto b = client_answer(); b.client.id = ".."; return b; }, false},
      {"client id of 201", [&] { auto b = client_answer(); b.client.id = std::string(201, 'i'); return b; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(resolution_sendable(call, c.body()), c.sendable) << c.what;
  // The body is a good one, so this shows that the call id is checked as well.
  EXPECT_FALSE(resolution_sendable("call_" + std::string(64, 'A'), client_answer()));

  // The argument reader wants all six keys and no other.
  Json body = write_json(client_answer());
  EXPECT_TRUE(read_json<CallResolutionBody>(body));
  Json missing = body;
  // The value of event_ref was null in this body, and dropping the key is still refused.
  missing.erase("event_ref");
  EXPECT_FALSE(read_json<CallResolutionBody>(missing));
  Json extra = body;
  extra["note"] = "x";
  EXPECT_FALSE(read_json<CallResolutionBody>(extra));
  Json loose_client = body;
  // The strictness reaches into the nested client object, unlike the status decoder, which ignores
  // an unknown key.
  loose_client["client"]["name"] = "x";
  EXPECT_FALSE(read_json<CallResolutionBody>(loose_client));
}

}  // namespace
}  // namespace velmoria::commands
