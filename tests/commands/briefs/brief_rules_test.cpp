// The briefs' own rules, apart from any call: which citations become context lines, the limits,
// the day and meeting classifications, the coverage records' reading and writing, and the pass and
// journal checks.
#include <gtest/gtest.h>

#include <limits>

#include "commands/brief/brief_commands.h"
#include "commands/brief/brief_reader.h"
#include "commands/personal_passes/personal_passes.h"

namespace velmoria::commands {
namespace {

// Only the address and the confidence vary between citations, so they alone explain which lines
// survive.
retrieval::RetrievalCitation cite(std::string uri, double confidence) {
  retrieval::RetrievalCitation c;
  c.source_uri = std::move(uri);
  c.snippet = "s";
  c.confidence = confidence;
  return c;
}

// Reduces the lines to their addresses but keeps their order, which lets one comparison check both
// selection and order.
std::vector<std::string> uris(const std::vector<brief::BriefContextLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.source_uri);
  return out;
}

TEST(BriefContext, FloorCalendarEntriesReasonAndLimit) {
  retrieval::RetrievalResponse reply;
  // The floor is inclusive: 0.25 stays and 0.2499999 goes. The calendar address and anything below
  // it are dropped however high their confidence, while "External Inputs/Calenda" stays because it
  // merely resembles it. Of the survivors a, Calenda, c and d, a limit of 3 takes the first three
  // in reply order. They are not ranked, or d at 0.8 would displace a at 0.25.
  reply.citations = {cite("a", 0.25), cite("b", 0.2499999), cite("External Inputs/Calendar", 0.9),
                     cite("External Inputs/Calendar/x", 1), cite("External Inputs/Calenda", 0.5), cite("c", 0.7),
                     cite("d", 0.8)};
  EXPECT_EQ(uris(brief::context_lines(reply, 3)), (std::vector<std::string>{"a", "External Inputs/Calenda", "c"}));
  // A limit of 0 is raised to 1, so it gives the same single line as the next check.
  EXPECT_EQ(uris(brief::context_lines(reply, 0)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(uris(brief::context_lines(reply, 1)), (std::vector<std::string>{"a"}));
  // A reason with text empties the result even though good citations are present; an empty reason
  // counts as none, and the four survivors return.
  reply.reason = "no_good_match";
  EXPECT_TRUE(brief::context_lines(reply, 3).empty());
  reply.reason = "";
  EXPECT_EQ(brief::context_lines(reply, 10).size(), 4u);
}

TEST(BriefLimits, CitationsAndMeetingLimits) {
  EXPECT_EQ(brief::brief_max_citations(0), 1u);
  // The limit doubles, 3 giving 6, with a minimum of 1. At the largest 32-bit value the doubling
  // must saturate, since plain unsigned arithmetic would wrap round.
  EXPECT_EQ(brief::brief_max_citations(3), 6u);
  EXPECT_EQ(brief::brief_max_citations(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
  // An absent limit means 4, whereas a given one is clamped to 1 through 8, so 0 becomes 1 and not
  // the default.
  EXPECT_EQ(brief::home_meeting_limit(std::nullopt), 4u);
  EXPECT_EQ(brief::home_meeting_limit(0), 1u);
  EXPECT_EQ(brief::home_meeting_limit(8), 8u);
  EXPECT_EQ(brief::home_meeting_limit(50), 8u);
}

TEST(CalendarCoverage, ReadingWritingAndClassifying) {
  // The scope word is one the reader does not know, and the account leaves out its reason and
  // calendar lists. Neither fails the read: the scope becomes "unknown" and the absent fields are
  // written back as empty values.
  auto day = brief::read_brief_events(
      R"({"tenant_id":"t","events":[],"coverage":{"accounts":[{"account_id":"a","account_email":"e","label":"l",)"
      R"("is_primary":false,"status":"auth"}],"calendar_scope":"later_scope","complete":true}})");
  ASSERT_TRUE(day.has_value()) << day.error().message;
  ASSERT_TRUE(day->coverage.has_value());
  EXPECT_EQ(write_json(*day->coverage).dump(),
            R"({"accounts":[{"account_id":"a","account_email":"e","label":"l","is_primary":false,"status":"auth",)"
            R"("reason":"","calendars_read":[],"calendars_skipped":[]}],"calendar_scope":"unknown","complete":true,"warnings":[]})");
  // The complete flag is true here, so it is the unknown scope alone that makes the day partial.
  // No coverage record at all is a third state, Unknown.
  EXPECT_EQ(brief::classify_day(day->coverage), brief::DayCoverage::Partial);
  EXPECT_EQ(brief::classify_day(std::nullopt), brief::DayCoverage::Unknown);
  day->coverage->calendar_scope = brief::HomeCalendarScope::PrimaryOnly;
  // The account's status is still "auth" at this point; the day's class follows the scope and the
  // complete flag, not the accounts.
  EXPECT_EQ(brief::classify_day(day->coverage), brief::DayCoverage::Complete);
  day->coverage->complete = false;
  EXPECT_EQ(brief::classify_day(day->coverage), brief::DayCoverage::Partial);

  // Each payload holds an explicit null. Leaving out warnings was accepted above, but a null in
  // its place refuses the whole read.
  for (const char* bad : {R"({"tenant_id":"t","events":[],"coverage":{"accounts":[],"calendar_scope":null,"complete":true}})",
                          R"({"tenant_id":"t","events":[],"coverage":{"accounts":[],"calendar_scope":"primary_only","complete":true,"warnings":null}})",
                          R"({"tenant_id":"t","events":[{"event_id":"e","title":"t","start_at":"s","end_at":"e","organizer":"o","html_link":null}]})"})
    EXPECT_FALSE(brief::read_brief_events(bad).has_value()) << bad;

  // The extra key beside detail is ignored and the absent connected flag is written as null, but
  // retry is required, as the last check shows.
  auto failure = brief::read_calendar_failure_envelope(R"({"detail":{"code":"c","retry":"later","message":"m"},"x":1})");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(write_json(*failure).dump(), R"({"code":"c","retry":"later","message":"m","connected":null})");
  EXPECT_FALSE(brief::read_calendar_failure_envelope(R"({"detail":{"code":"c","message":"m"}})").has_value());
}

brief::CalendarAccountRead account(std::string status) {
  brief::CalendarAccountRead a;
  a.status = std::move(status);
  return a;
}

// Each step changes one thing from a state that is "ok" and then puts it back, so every "partial"
// has a single cause. An empty account list does not prevent "ok", and the status word is matched
// with its case.
TEST(HomeMeetingStatus, OnlyACompletePrimaryReadOfEveryAccountIsOk) {
  brief::HomeMeetingCoverage coverage;
  coverage.status = "complete";
  coverage.calendar_scope = brief::HomeCalendarScope::PrimaryOnly;
  EXPECT_EQ(brief::home_meeting_status(coverage), "ok");
  coverage.accounts.push_back(account("ok"));
  EXPECT_EQ(brief::home_meeting_status(coverage), "ok");
  coverage.accounts.push_back(account("timeout"));
  EXPECT_EQ(brief::home_meeting_status(coverage), "partial");
  coverage.accounts.pop_back();
  coverage.calendar_scope = brief::HomeCalendarScope::Unknown;
  EXPECT_EQ(brief::home_meeting_status(coverage), "partial");
  coverage.calendar_scope = brief::HomeCalendarScope::PrimaryOnly;
  coverage.status = "Complete";
  EXPECT_EQ(brief::home_meeting_status(coverage), "partial");
}

TEST(PassesAndJournal, KindsBodiesAndChecks) {
  for (auto kind : personal_passes::PASS_KINDS) EXPECT_TRUE(personal_passes::checked_pass_kind(std::string(kind)));
  // The line break inside the kind comes back escaped in the message, which keeps the error on one
  // line.
  auto refused = personal_passes::checked_pass_kind("ri\nse");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "runtime error: unknown pass kind \"ri\\nse\"; expected one of rise, coaching, insights, plan");
  EXPECT_EQ(personal_passes::pass_request_body("").dump(), R"({"brief":""})");

  // The body builder passes the floor on untrimmed, leaves ts out when it is absent instead of
  // writing null, and still writes an empty body.
  const std::vector<personal_passes::JournalEntryInput> entries = {{" Lobby ", std::nullopt, ""}, {"Roof", "2026-12-01", "b"}};
  EXPECT_EQ(personal_passes::journal_ingest_body(entries).dump(),
            R"({"entries":[{"floor":" Lobby ","body":""},{"floor":"Roof","ts":"2026-12-01","body":"b"}]})");
  EXPECT_TRUE(personal_passes::check_journal_entries(entries));
  EXPECT_EQ(personal_passes::check_journal_entries({}).error().display(),
            "runtime error: at least one journal entry is required");
  // The floor holds a no-break space, a space and a tab. It must count as empty, so the check has
  // to know Unicode white space and not just the ASCII kind.
  EXPECT_EQ(personal_passes::check_journal_entries({{"\u00a0 \t", std::nullopt, ""}}).error().display(),
            "runtime error: each journal entry needs a non-empty floor");
}

}  // namespace
}  // namespace velmoria::commands
