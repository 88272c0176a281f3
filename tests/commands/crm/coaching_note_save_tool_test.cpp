// The coaching-note tool: which passages of a note count as quoted, every refusal the model reads
// (nothing read or sent beyond what the check needs), and saves against the runtime stand-in: the
// record and its content-derived key, a replay answered as already saved, each refused answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include "auth/keyring.h"
#include "auth/services.h"
#include "commands/crm/client_source.h"
#include "commands/crm/coaching_note_save_tool.h"
#include "commands/crm/crm_backend.h"
#include "core/context.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "standins/runtime/routes_sales.h"
#include "standins/runtime/standin.h"

namespace velmoria::commands::crm {
namespace {

using Spans = std::vector<std::string>;

// Each opening mark has its own closing marks, and a passage runs to its closer or to the end of
// the text. So in 5'6" tall the apostrophe after a digit opens nothing, the double mark does, and
// " tall" is trimmed to "tall".
TEST(CoachingNoteQuotedSpans, PassagesOfAText) {
  struct Case {
    const char* text;
    Spans spans;
  };
  const Case cases[] = {
      {"", {}},
      {"No quotation marks at all.", {}},
      {"You wrote \"two teams works\" and it landed.", {"two teams works"}},
      {"Two passages: \"one\" and \"two\".", {"one", "two"}},
      {"Don't say \"maybe\".", {"maybe"}},                         // an apostrophe inside a word opens nothing
      {"'Start here' was clear.", {"Start here"}},                  // at the very start one opens
      {"It's what 'we said' then.", {"we said"}},
      {"'We don't stop' now.", {"We don't stop"}},                  // nor does one inside a word close
      {"\u201Copen and never closed", {"open and never closed"}},  // an open passage runs to the end
      {"\u00ABuno\u00BB y \u00BBdos\u00AB", {"uno", "dos"}},
      {"\u201Edrei\u201C und \u201Avier\u2018", {"drei", "vier"}},
      {"\u2018five\u2019 and \u201Dsix\u201D", {"five", "six"}},
      {"\u2018it\u2019s ok\u2019 then", {"it\u2019s ok"}},
      {"l\u2019homme \u2019never opens\u2019", {}},
      {"\"say 'hi' \u201Cnow\u201D\" ok", {"say 'hi' \u201Cnow\u201D"}},  // other marks inside are words
      {"\"   \" then \"\" then \"x\"", {"x"}},                  // empty passages are dropped
      {"5'6\" tall", {"tall"}},                                     // after a digit, no opening apostrophe
      {"caf\u00E9's \"x\"", {"x"}},                                 // nor after a letter outside ASCII
      {"\"  padded  \"", {"padded"}},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_spans(c.text), c.spans) << c.text;
}

// The links between deals and people are chosen for the card checks. Ana works for acme but is
// listed on beta-deal, so a match through her cannot be mistaken for one through the company, and
// acme-renewal lists nobody.
std::string snapshot_json() {
  auto account = [](const char* slug) {
    return Json{{"slug", slug}, {"name", slug}, {"industry", "x"}, {"size", "smb"}, {"geo", "ES"},
                {"preferredLanguage", "en"}, {"created", "2026-01-01"}, {"body", ""}};
  };
  auto deal = [](const char* slug, const char* company, Json contacts) {
    return Json{{"slug", slug}, {"name", slug}, {"account", company}, {"contacts", contacts}, {"sku", "s"}, {"skuName", "S"},
                {"stage", "Lead"}, {"value", nullptr}, {"currency", nullptr}, {"source", "x"}, {"icp", "x"},
                {"preferredLanguage", "en"}, {"created", "2026-01-01"}, {"body", ""}};
  };
  const Json ana{{"slug", "ana"}, {"name", "Ana"}, {"account", "acme"}, {"email", "ana@acme.io"}, {"sourceRoles", Json::array()},
                 {"created", "2026-01-01"}, {"preferredLanguage", "en"}, {"body", ""}};
  return Json{{"accounts", Json::array({account("acme"), account("beta")})},
              {"contacts", Json::array({ana})},
              {"deals", Json::array({deal("acme-pilot", "acme", Json::array({"ana"})), deal("acme-renewal", "acme", Json::array()),
                                     deal("beta-deal", "beta", Json::array({"ana"}))})},
              {"fetchedAt", "2026-03-05T00:00:00Z"}}
      .dump();
}

// Reads answer the snapshot (or fail), writes go to `base` with `bearer`.
class ScriptedBackend final : public CrmBackend {
 public:
  ScriptedBackend(std::string base, std::string bearer, bool reads_fail = false)
      : base_(std::move(base)), bearer_(std::move(bearer)), reads_fail_(reads_fail) {}
  std::string_view tenant_id() const override { return "velmoria-dev"; }
  // The request is not run: the answer is the fixed snapshot or a failure. The count goes up
  // either way, so a test can tell a failed read from none.
  Expected<std::string, IpcError> read(const CrmRequest&) const override {
    ++reads;
    if (reads_fail_) return std::unexpected(IpcError::runtime("sales_snapshot_unreachable"));
    return snapshot_json();
  }
  Expected<std::string, IpcError> write(const CrmRequest& request) const override {
    ++writes;
    return request(base_, bearer_);
  }
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  std::shared_ptr<EmailBackend> email() const override { return nullptr; }
  bool keeps_conversations() const override { return false; }
  // Mutable because read and write are const in the interface.
  mutable int reads = 0;
  mutable int writes = 0;

 private:
  std::string base_;
  std::string bearer_;
  bool reads_fail_;
};

// The seller's one line in each recorded conversation. What a note quotes must be found in it once
// case and spacing are folded, so "TWO   teams works" passes and "could we start" does not.
constexpr std::string_view kSellerLine = "Two teams works; I send the plan Friday.";

// t1 read on the pilot deal's card, t2 on the company's, t3 on Ana's; t4 with no day.
std::shared_ptr<ReadRecord> record_of_reads() {
  // The conversations differ in how wide their card is, which decides where notes may be saved: on
  // the deal itself, on a deal of the company, or on a deal that lists the person.
  auto record = std::make_shared<ReadRecord>();
  const std::vector<std::string> lines{std::string(kSellerLine)};
  record->record_read("email", "t1", "2026-03-03T10:00:00Z", CardRefs{"acme-pilot", "acme", std::nullopt}, lines);
  record->record_read("email", "t2", "2026-03-04", CardRefs{std::nullopt, "acme", std::nullopt}, lines);
  record->record_read("email", "t3", "2026-03-04", CardRefs{std::nullopt, std::nullopt, "ana"}, lines);
  record->record_read("email", "t4", "", CardRefs{"acme-pilot", "acme", std::nullopt}, lines);
  return record;
}

// Takes Json rather than strings so that tests can pass values of the wrong type, such as a number
// for the text.
Json note(Json kind, Json text) { return Json{{"kind", std::move(kind)}, {"text", std::move(text)}}; }

// Valid as it stands for a matching deal and reference. The day inside ref is the same whichever
// conversation is named, so it can disagree with the recorded one.
Json input_of(const char* deal, const char* ref, Json notes = Json::array({note("worked", "You named the next step.")})) {
  return Json{{"deal", deal}, {"source", "email"}, {"ref", Json{{"id", ref}, {"at", "2026-03-03"}}}, {"notes", std::move(notes)}};
}

// Each row breaks one rule of an otherwise valid input, and the refusal must come before a write.
// The read count also fixes when the snapshot may be fetched: not for bad fields, and not when the
// card names a deal.
TEST(CoachingNoteSaveTool, RefusalsTheModelReadsAndNothingSent) {
  const std::string deal_or_source = "bad input: `deal` is a deal's slug, and `source` is email, call or whatsapp";
  const std::string ref = "bad input: `ref` is the read's own `ref`";
  const std::string not_read = "bad input: save notes only on a conversation this chat read; read it first";
  const std::string other_deal =
      "bad input: these notes are on another deal's conversation: save them on the deal that was read, or on a deal of the "
      "company or the person whose card was read (notes are kept only on a deal)";
  const std::string count = "bad input: `notes` holds one or two notes";
  const std::string kind = "bad input: a note's `kind` is worked or change";
  const std::string text = "bad input: a note's `text` is 1 to 600 characters";
  const std::string quoted =
      "bad input: a note's `text` puts only the seller's own words in quotation marks; say what the client wrote without "
      "quoting it";
  const std::string quote =
      "bad input: a `quote` is the seller's own words exactly as read (at most 300 characters); leave it out rather than "
      "change them";
  // Takes the input by value, so changing one key leaves the caller's object as it was.
  auto with = [](Json input, const char* key, Json value) {
    input[key] = std::move(value);
    return input;
  };
  // Kind and text are valid here, so a refusal can come only from the quote.
  auto quoted_note = [](const char* q) { return Json{{"kind", "change"}, {"text", "Keep it short."}, {"quote", q}}; };
  const Json ok_note = note("worked", "Fine.");
  struct Case {
    const char* what;
    Json input;
    std::string error;
    // Stays 0 unless the row is a save from a company's or a person's card, where the deal's links
    // have to be looked up.
    int reads = 0;
    // Makes the snapshot read fail. The model then gets the same refusal as for a wrong deal, not
    // the backend's error: a link that cannot be confirmed counts as no link.
    bool reads_fail = false;
  };
  // In the card rows, a deal card compares slugs alone, so acme-renewal against acme-pilot needs
  // no read. Beta-deal belongs to beta and not to t2's acme, and acme-renewal does not list ana,
  // so these cost one read. In the open-quote row the first passage is the seller's, but the
  // second runs to the end of the text as "could we" and fails the note.
  const std::vector<Case> cases = {
      {"no deal", Json{{"source", "email"}}, "bad input: missing field: deal (expected a string)"},
      {"null deal", with(input_of("x", "t1"), "deal", nullptr), "bad input: field `deal`: expected a string, got null"},
      {"no source", Json{{"deal", "acme-pilot"}}, "bad input: missing field: source (expected a string)"},
      {"capital source", with(input_of("acme-pilot", "t1"), "source", "Email"), deal_or_source},
      {"other source", with(input_of("acme-pilot", "t1"), "source", "fax"), deal_or_source},
      {"deal of spaces", input_of("   ", "t1"), deal_or_source},
      {"bare ref", with(input_of("acme-pilot", "t1"), "ref", "t1"), ref},
      {"blank ref id", with(input_of("acme-pilot", "t1"), "ref", Json{{"id", " \t"}}), ref},
      {"numeric ref id", with(input_of("acme-pilot", "t1"), "ref", Json{{"id", 7}}), ref},
      {"no ref", Json{{"deal", "acme-pilot"}, {"source", "email"}}, ref},
      {"unread ref", input_of("acme-pilot", "t9"), not_read},
      {"read under another source", with(input_of("acme-pilot", "t1"), "source", "call"), not_read},
      {"deal card, other deal", input_of("acme-renewal", "t1"), other_deal, 0},
      {"company card, other company's deal", input_of("beta-deal", "t2"), other_deal, 1},
      {"company card, unknown deal", input_of("nope", "t2"), other_deal, 1},
      {"company card, snapshot unreadable", input_of("acme-renewal", "t2"), other_deal, 1, true},
      {"person card, deal without them", input_of("acme-renewal", "t3"), other_deal, 1},
      {"no notes", with(input_of("acme-pilot", "t1"), "notes", Json::array()), count},
      {"three notes", input_of("acme-pilot", "t1", Json::array({ok_note, ok_note, ok_note})), count},
      {"notes not a list", with(input_of("acme-pilot", "t1"), "notes", ok_note), count},
      {"capital kind", input_of("acme-pilot", "t1", Json::array({note("Worked", "Fine.")})), kind},
      {"no kind", input_of("acme-pilot", "t1", Json::array({Json{{"text", "Fine."}}})), kind},
      {"note not an object", input_of("acme-pilot", "t1", Json::array({"Fine."})), kind},
      {"text of 601", input_of("acme-pilot", "t1", Json::array({note("worked", std::string(601, 'a'))})), text},
      {"text of spaces", input_of("acme-pilot", "t1", Json::array({note("worked", "   ")})), text},
      {"text not a string", input_of("acme-pilot", "t1", Json::array({note("worked", 5)})), text},
      {"client's words quoted", input_of("acme-pilot", "t1", Json::array({note("change", "They asked \"could we start\".")})), quoted},
      {"open quote running into client words",
       input_of("acme-pilot", "t1", Json::array({note("change", "\u201Ctwo teams works\u201D, then \u201Ccould we")})), quoted},
      {"second note fails", input_of("acme-pilot", "t1", Json::array({ok_note, note("change", "\"not said\"")})), quoted},
      {"quote of 301", input_of("acme-pilot", "t1", Json::array({quoted_note(std::string(301, 'w').c_str())})), quote},
      {"quote not the seller's", input_of("acme-pilot", "t1", Json::array({quoted_note("could we start")})), quote},
  };
  for (const auto& c : cases) {
    // A new backend for each row, so both counters start from zero.
    auto backend = std::make_shared<ScriptedBackend>("http://127.0.0.1:1", "bearer", c.reads_fail);
    CoachingNoteSave tool(backend, record_of_reads());
    auto answer = tool.run(c.input, agent::ToolContext{});
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().display(), c.error) << c.what;
    EXPECT_EQ(backend->writes, 0) << c.what;
    EXPECT_EQ(backend->reads, c.reads) << c.what;
  }
  const auto spec = CoachingNoteSave(std::make_shared<ScriptedBackend>("", ""), record_of_reads()).spec();
  EXPECT_EQ(spec.name, "crm_coaching_note_save");
  // Fixes the exact length of the example, so an edit to its text has to change this number as
  // well.
  EXPECT_EQ(spec.input_example.size(), 183u);
  EXPECT_EQ(spec.risk, agent::ToolRisk::Write);
  EXPECT_FALSE(CoachingNoteSave(std::make_shared<ScriptedBackend>("", ""), record_of_reads()).sends(Json::object()));
}

class CoachingNoteSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desk's call limit is read from the sign-in context; kept short so a stuck call fails fast.
    env_->set("VELMORIA_SALES_CALL_LIMIT_MS", "5000");
    // The services get a plain pointer to context_, so they must not stay installed after the
    // fixture is destroyed.
    auth::install_sign_in_services(auth::SignInServices{&context_, std::make_shared<auth::MemorySecretStore>(), nullptr, nullptr});
    auto started = standin::RuntimeStandin::start();
    // A failure here ends SetUp early, but TearDown still runs, which is why it checks standin_
    // before stopping it.
    ASSERT_TRUE(started.has_value()) << started.error();
    standin_ = std::move(*started);
    standin::set_sales_pack_active(standin_->store(), true);
    backend_ = std::make_shared<ScriptedBackend>(standin_->base_url(), standin_->seed().bearer);
  }
  void TearDown() override {
    if (standin_) standin_->stop();
    auth::install_sign_in_services({});  // nothing may reach this fixture's context once it is gone
  }
  Expected<std::string, agent::ToolError> save(const Json& input) {
    // A new tool for each call means a replay cannot be recognised from state inside the tool;
    // what lasts between saves is the runtime's store and the shared record.
    return CoachingNoteSave(backend_, record_).run(input, agent::ToolContext{});
  }

  // Declared before context_, whose initialiser uses it; members are built in the order they are
  // declared.
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  Context context_{env_, std::make_shared<SystemClock>()};
  std::unique_ptr<standin::RuntimeStandin> standin_;
  std::shared_ptr<ScriptedBackend> backend_;
  std::shared_ptr<ReadRecord> record_ = record_of_reads();
};

constexpr std::string_view kPath = "/memory/typed/sales-coaching-note";

TEST_F(CoachingNoteSaves, SavedOnceThenReplayedUnderTheSameKey) {
  const std::string text = "  You wrote \"TWO   teams works\" and named the day.  ";
  // Covers what is tidied before keeping: outer spaces go but the run of spaces inside the text
  // stays, the unknown field is dropped, and a blank quote is left out altogether instead of being
  // stored empty.
  const Json notes = Json::array({Json{{"kind", "worked"}, {"text", text}, {"quote", "  two teams works;  "}, {"extra", 1}},
                                  Json{{"kind", "change"}, {"text", "Ask for the date."}, {"quote", "   "}}});
  const Json input = input_of(" acme-pilot ", " t1 ", notes);
  // The key is the digest of this exact text: the notes as kept, keys in order, no spaces.
  const std::string keyed =
      R"(["acme-pilot","email","t1",[{"kind":"worked","quote":"two teams works;","text":"You wrote \"TWO   teams works\" and named the day."},{"kind":"change","text":"Ask for the date."}]])";
  const auto digest = text::sha256(keyed);
  // The first 16 bytes of the digest, which make 32 hex digits. The same value serves as the note
  // id and as the idempotency key.
  const std::string note_id = text::hex_encode(std::span<const std::uint8_t>(digest.data(), 16));

  auto first = save(input);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, R"({"note_id":")" + note_id + R"(","saved":true})");
  auto again = save(input);
  ASSERT_TRUE(again) << again.error().display();
  // The same input a second time is a success with a flag added, so the model need not treat a
  // repeat as an error.
  EXPECT_EQ(*again, R"({"already_saved":true,"note_id":")" + note_id + R"(","saved":true})");

  const auto sent = standin_->requests_to(kPath);
  // Both saves reach the runtime. The tool does not hold back the second, so it is the equal key
  // that stops a double record.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Idempotency-Key"), note_id);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + standin_->seed().bearer);
  }
  const Json body = Json::parse(sent[0].body);
  ASSERT_EQ(body.size(), 1u);
  Json content = body["content"];
  // The time of saving comes from the clock, so its form is checked and it is then removed to let
  // the rest be compared exactly. It is not part of the hashed text either; if it were, a replay
  // would get a new key.
  ASSERT_TRUE(content["saved_at"].is_string());
  EXPECT_TRUE(content["saved_at"].get<std::string>().ends_with("Z"));
  content.erase("saved_at");
  // The notes are taken from the fourth element of the hashed array, which ties what is stored to
  // what the key was computed from.
  EXPECT_EQ(content, (Json{{"deal_id", "acme-pilot"}, {"note_id", note_id}, {"notes", Json::parse(keyed)[3]},
                           {"source", "email"}, {"source_at", "2026-03-03"}, {"source_ref", "t1"}}));
  EXPECT_EQ(backend_->reads, 0);  // read on the deal's own card: no snapshot needed
}

TEST_F(CoachingNoteSaves, CardOfTheCompanyOrThePersonAndNoDay) {
  struct Case {
    const char* deal;
    const char* ref;
    bool has_day;
  };
  // Acme-renewal is reached through t2's company and beta-deal through ana on t3. The last row is
  // saved on its own deal, but that conversation was recorded without a day.
  const Case cases[] = {{"acme-renewal", "t2", true}, {"beta-deal", "t3", true}, {"acme-pilot", "t4", false}};
  for (const auto& c : cases) {
    // Empties the request log so that the count below covers this row's save alone; records
    // already stored remain for the listing at the end.
    standin_->clear_requests();
    const std::string long_text(600, 'n');
    // With its padding the text is 604 characters, yet it is accepted: the limit of 600 applies
    // after trimming.
    auto saved = save(input_of(c.deal, c.ref, Json::array({note("change", "  " + long_text + "  ")})));
    ASSERT_TRUE(saved) << c.ref << ": " << saved.error().display();
    const auto sent = standin_->requests_to(kPath);
    ASSERT_EQ(sent.size(), 1u) << c.ref;
    const Json content = Json::parse(sent[0].body)["content"];
    EXPECT_EQ(content["deal_id"], c.deal) << c.ref;
    EXPECT_EQ(content["notes"][0]["text"], long_text) << c.ref;
    // The input gives a day in ref for all three rows, but t4 has no source_at, so the stored day
    // comes from the record of the read and not from what the model passed.
    EXPECT_EQ(content.contains("source_at"), c.has_day) << c.ref;
  }
  // The kept notes read back from the runtime, newest first.
  auto http = httplib::Client(standin_->base_url());
  auto listed = http.Get(std::string(kPath), {{"Authorization", "Bearer " + standin_->seed().bearer}});
  ASSERT_TRUE(listed);
  const Json items = Json::parse(listed->body)["items"];
  ASSERT_EQ(items.size(), 3u);
  // The rows were saved in table order, so the last one, acme-pilot, comes first in the list and
  // acme-renewal last.
  EXPECT_EQ(items[0]["frontmatter"]["deal_id"], "acme-pilot");
  EXPECT_EQ(items[2]["frontmatter"]["deal_id"], "acme-renewal");
}

// The runtime's answer is scripted, so each status can be tried with the same valid input. A
// difference in the result then comes from the status and the body alone.
TEST_F(CoachingNoteSaves, EachRuntimeAnswer) {
  struct Case {
    int status;
    std::string body;
    // Successes are reduced to "saved" or "already" by the loop below, so one string can hold
    // either outcome.
    std::string expected;  // the answer, or the error's display
    bool drop = false;
  };
  const std::string saved_prefix = R"({"note_id":")";
  // Success is 200 or 201 exactly; 202 is an error, since acceptance does not say the notes were
  // kept. A 409 counts as already saved only when detail is an object whose error is
  // record_exists. The same word as a plain string, another error or a body that is not JSON
  // remains a refusal.
  const std::vector<Case> cases = {
      {200, "{}", "saved"},
      {201, "{}", "saved"},
      {202, "{}", "io: runtime error: the runtime answered 202"},
      {400, "{}", "io: runtime error: this workspace's runtime cannot keep coaching notes yet"},
      {404, "{}", "io: runtime error: this workspace's runtime cannot keep coaching notes yet"},
      {401, "{}", "io: runtime error: the runtime refused the notes (401)"},
      {403, "{}", "io: runtime error: this workspace does not let you save coaching notes"},
      {409, R"({"detail":{"error":"record_exists"}})", "already"},
      {409, R"({"detail":"record_exists"})", "io: runtime error: the runtime refused the notes (409)"},
      {409, R"({"detail":{"error":"other"}})", "io: runtime error: the runtime refused the notes (409)"},
      {409, "not json", "io: runtime error: the runtime refused the notes (409)"},
      {500, "{}", "io: runtime error: the runtime refused the notes (500)"},
      {0, "", "io: runtime error: the runtime could not be reached", true},
  };
  for (const auto& c : cases) {
    // Removes the previous row's rule, so it cannot answer this row's request.
    standin_->clear_scripts();
    standin::ScriptRule rule;
    rule.method = "POST";
    rule.path = std::string(kPath);
    rule.action = c.drop ? standin::ScriptRule::Action::Drop : standin::ScriptRule::Action::Respond;
    // A dropped connection has no status, so the table's 0 is replaced by 200 before it goes into
    // the rule.
    rule.status = c.drop ? 200 : c.status;
    rule.body = c.body;
    standin_->script(rule);
    auto answer = save(input_of("acme-pilot", "t1"));
    std::string got;
    if (!answer) got = answer.error().display();
    else {
      const Json out = Json::parse(*answer);
      got = out.contains("already_saved") ? "already" : "saved";
      // A saved and an already saved answer both carry the full id of 32 hex digits, so the model
      // can refer to the note either way.
      EXPECT_EQ(out["note_id"].get<std::string>().size(), 32u) << c.status;
    }
    EXPECT_EQ(got, c.expected) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace velmoria::commands::crm
