// Coaching notes read back from the runtime's list: both key spellings, records by position, the
// unreadable ones left out whole, and the order the desk shows.
#include <gtest/gtest.h>

#include "commands/crm/coaching_notes.h"
#include "commands/crm/find_gmail.h"

namespace velmoria::commands::crm {
namespace {

// The tests build list answers and connector sessions in memory and compare what the code under
// test makes of them. For the notes, note and list shape the records, notes_from reads them, and
// the resulting ids are compared, so a rejected record shows up as a missing id. For the
// connector, a TableSession is loaded with server lists and perhaps a trial answer, find_gmail
// runs on it, and the state word is checked together with the number of times the session was
// asked.
Json note(std::string id, std::string saved_at) {
  return Json{{"noteId", id}, {"dealId", "acme-pilot"}, {"source", "email"}, {"notes", Json::array({Json{{"kind", "ask"}, {"text", "Ask for the budget."}}})},
              {"savedAt", saved_at}};
}

// Puts each record under the frontmatter key of its own item, so an object and a positional array
// can travel in the same list. The vector is taken by value because its records are moved out.
Json list(std::vector<Json> frontmatters) {
  Json items = Json::array();
  for (auto& f : frontmatters) items.push_back(Json{{"frontmatter", std::move(f)}, {"body", "x"}});
  return Json{{"items", items}};
}

std::vector<std::string> ids(const std::vector<CoachingNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.note_id);
  return out;
}

// Eight records and two malformed items go in and four ids come out, in input order. The readable
// ones sit between the unreadable ones, so a bad record must not end the reading early.
TEST(NotesFrom, ReadableRecordsInTheRuntimesOrder) {
  // Carries both id spellings with different values, so the surviving id tells which one was used.
  // Its savedAt is erased, which leaves saved_at as the only source of the date.
  Json snake = note("ignored", "2026-03-01");
  snake["note_id"] = "snake-wins";
  snake["saved_at"] = "2026-03-05";
  snake.erase("savedAt");
  Json no_saved = note("n-nosave", "");
  no_saved.erase("savedAt");
  // Has one complete point and one without text. The whole record is dropped, not just the
  // incomplete point.
  Json point_without_text = note("n-bad-point", "2026-03-01");
  point_without_text["notes"].push_back(Json{{"kind", "tone"}});
  Json wrong_type = note("n-type", "2026-03-01");
  // A number here rejects the record, while the null given to n-extra below counts as no reference
  // at all.
  wrong_type["sourceRef"] = 7;
  Json extra = note("n-extra", "2026-03-02");
  extra["unknownKey"] = true;
  extra["sourceRef"] = nullptr;
  // The same kind of record with meaning carried by position: the fourth slot becomes source_ref,
  // the sixth holds the points, and each point is itself an array of up to three strings.
  const Json positional = Json::array({"n-pos", "acme-pilot", "email", "t1", nullptr,
                                       Json::array({Json::array({"praise", "Clear next step.", "I will send it Friday"})}),
                                       "2026-03-03", nullptr});
  const Json short_positional = Json::array({"n-short", "acme-pilot", "email"});

  Json answer = list({note("n1", "2026-03-01"), snake, no_saved, point_without_text, wrong_type, extra, positional, short_positional});
  answer["items"].push_back(Json{{"body", "no frontmatter"}});
  answer["items"].push_back("not an item");
  const auto notes = notes_from(answer);
  EXPECT_EQ(ids(notes), (std::vector<std::string>{"n1", "snake-wins", "n-extra", "n-pos"}));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[1].saved_at, "2026-03-05");
  EXPECT_FALSE(notes[2].source_ref);
  EXPECT_EQ(notes[3].source_ref, "t1");
  EXPECT_EQ(notes[3].notes, (std::vector<CoachingPoint>{{"praise", "Clear next step.", "I will send it Friday"}}));

  // An answer without an items array yields an empty list, whatever its own JSON type is.
  for (const Json& none : {Json::object(), Json{{"items", "x"}}, Json::array(), Json(nullptr)}) EXPECT_TRUE(notes_from(none).empty()) << none.dump();
}

TEST(NotesFrom, WrittenWithoutEmptyKeysAndNewestFirst) {
  // The dates are chosen for their ties and prefixes: d's longer "2026-03-04T10" sorts ahead of
  // b's "2026-03-04", and a stays ahead of c because equal dates keep their input order.
  auto notes = notes_from(list({note("a", "2026-03-01"), note("b", "2026-03-04"), note("c", "2026-03-01"), note("d", "2026-03-04T10")}));
  sort_newest_first(notes);
  EXPECT_EQ(ids(notes), (std::vector<std::string>{"d", "b", "a", "c"}));
  Json written = write_json(notes.front());
  // Comparing the dumped text fixes the key order as well, and shows that an absent source
  // reference leaves no key behind.
  EXPECT_EQ(written.dump(), R"({"noteId":"d","dealId":"acme-pilot","source":"email","notes":[{"kind":"ask","text":"Ask for the budget."}],"savedAt":"2026-03-04T10"})");
}

// A session that plays its servers and trial searches from a table.
struct TableSession final : ConnectorSession {
  std::vector<Expected<std::vector<Json>, ConnectorError>> polls;
  std::optional<Expected<Json, ConnectorError>> trial;
  std::size_t asked = 0;
  std::vector<std::string> called;
  Expected<std::vector<Json>, ConnectorError> servers() override {
    // The last entry repeats once the table runs out, so a single entry answers every poll. The
    // table needs at least one entry, because size() - 1 wraps round at zero.
    const auto& answer = polls[std::min(asked, polls.size() - 1)];
    ++asked;
    return answer;
  }
  Expected<Json, ConnectorError> call(std::string_view tool, Json arguments) override {
    called.push_back(std::string(tool) + " " + arguments.dump());
    return trial.value_or(std::unexpected(ConnectorError::unavailable("no trial")));
  }
};

Json server(const char* name, const char* status, bool claudeai, bool read_only = true) {
  Json tools = Json::array();
  for (const char* t : {"search_threads", "get_thread"}) tools.push_back(Json{{"name", t}, {"annotations", {{"readOnly", read_only}}}});
  return Json{{"name", name}, {"status", status}, {"source", claudeai ? "claudeai" : "local"}, {"tools", tools}};
}

TEST(FindGmail, StatesOfTheConnector) {
  using Polls = std::vector<Expected<std::vector<Json>, ConnectorError>>;
  struct Case {
    const char* what;
    Polls polls;
    std::optional<Expected<Json, ConnectorError>> trial;
    std::string state;
    std::size_t asked;
  };
  // The rows show what outweighs what: a trial that answers makes a "failed" server connected,
  // while a connected server whose tools are not read-only is not_connected. Only the server from
  // the claudeai source ends the polling in the three-poll row, and "GMAIL" shows that letter case
  // in the name does not matter.
  const Case cases[] = {
      {"connected", Polls{std::vector<Json>{server("notes", "connected", false), server("claude.ai Gmail", "connected", true)}}, std::nullopt,
       "connected", 1},
      {"appears on the third poll", Polls{std::vector<Json>{}, std::vector<Json>{server("Gmail", "connected", false)}, std::vector<Json>{server("Gmail", "connected", true)}},
       std::nullopt, "connected", 3},
      {"needs auth, trial refused", Polls{std::vector<Json>{server("claude.ai Gmail", "needs-auth", true)}},
       Expected<Json, ConnectorError>(std::unexpected(ConnectorError::refused("x"))), "reconnect", 1},
      {"needs auth, trial answers", Polls{std::vector<Json>{server("claude.ai GMAIL", "failed", true)}}, Expected<Json, ConnectorError>(Json::object()),
       "connected", 1},
      {"trial unanswered", Polls{std::vector<Json>{server("claude.ai Gmail", "pending", true)}},
       Expected<Json, ConnectorError>(std::unexpected(ConnectorError::unavailable("claude did not answer"))), "unavailable", 1},
      {"writable tools only", Polls{std::vector<Json>{server("claude.ai Gmail", "connected", true, false)}}, std::nullopt, "not_connected", 1},
      {"another connector", Polls{std::vector<Json>{server("claude.ai Drive", "needs-auth", true)}}, std::nullopt, "not_connected", 1},
      {"status fails", Polls{std::unexpected(ConnectorError::not_signed_in())}, std::nullopt, "not_signed_in", 1},
  };
  for (const auto& c : cases) {
    TableSession session;
    session.polls = c.polls;
    session.trial = c.trial;
    auto found = find_gmail(session, Context::process(), std::chrono::milliseconds(1));
    EXPECT_EQ(found ? connection_state(*found) : connection_state(found.error()), c.state) << c.what;
    EXPECT_EQ(session.asked, c.asked) << c.what;
    for (const auto& call : session.called) EXPECT_NE(call.find(std::string(kTrialQuery)), std::string::npos) << c.what;
  }
  TableSession prefix;
  prefix.polls = {std::vector<Json>{server("claude.ai Gmail", "connected", true)}};
  // The dot and the space of the server name both become underscores in the prefix.
  EXPECT_EQ(std::get<GmailFound>(*find_gmail(prefix, Context::process())).prefix, "claude_ai_Gmail");
  EXPECT_EQ(connection_state(ConnectorError::not_granted()), "not_granted");
  // Refusal reads differently by route: as an error of its own it is unavailable, while a refused
  // trial on a listed server gave reconnect in the table above.
  EXPECT_EQ(connection_state(ConnectorError::refused("r")), "unavailable");
}

}  // namespace
}  // namespace velmoria::commands::crm
