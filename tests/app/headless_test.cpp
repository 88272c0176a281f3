// The headless driver as a person or a script uses it: JSON lines in, JSON lines out.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// Starts the headless program as a child process, hands it all its options or input lines at once,
// and returns what it printed for the tests below to judge. Nothing can be sent in answer to a
// reply, so whatever one line sets up for another, such as a queued picker choice, must come
// earlier in the same input. Runs share no home directory, so a check that needs two steps has to
// put both in one run. The tests then read the replies by position, look them up by id in a map,
// or compare the raw output where the exact bytes matter.
ChildResult run_headless(std::vector<std::string> args, std::string input = "") {
  // The program's path has to be the first argument, as argv[0]; callers pass only the options
  // after it.
  args.insert(args.begin(), VELMORIA_HEADLESS_PATH);
  testing::TempDir home("velmoria-headless");
  ChildOptions options;
  options.stdin_bytes = std::move(input);
  options.timeout = std::chrono::seconds(60);
  // The schema grows with every command; it must arrive whole to be parsed.
  options.head_bytes = 4u << 20;
  options.env = testing::child_environment(home.path());
  auto result = run_child(args, options);
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one. The test therefore goes on, with an empty result, when the child
  // could not be run.
  EXPECT_TRUE(result.has_value());
  return result ? *result : ChildResult{};
}

// All 309 digits of the largest double.
std::string largest_double_digits() { return fmt::format("{:.0f}", std::numeric_limits<double>::max()); }

TEST(Headless, ListsRegisteredCommands) {
  auto r = run_headless({"--list-commands"});
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  // The newline in the search makes the match stop where the name ends: a longer command that
  // merely begins with read_file does not count as read_file.
  for (const char* name : {"read_file", "write_file", "shell_exec", "peek_pending_deep_link_nav",
                           "acknowledge_pending_deep_link_nav", "open_external_url"})
    EXPECT_NE(r.stdout_text.find(std::string(name) + "\n"), std::string::npos) << name;
}

TEST(Headless, RefusesAnUpdateCheckLineThatIsNotTrue) {
  auto r = run_headless({}, R"({"id":1,"check_updates":false})" "\n" R"({"id":2,"check_updates":"yes"})" "\n"
                            R"({"check_updates":true})" "\n");
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  std::vector<Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  // Three lines go in and two replies come out: the line with true is accepted without a reply of
  // its own, so only the two refused ones are counted.
  ASSERT_EQ(replies.size(), 2u) << r.stdout_text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(replies[i]["id"], i + 1);
    EXPECT_EQ(replies[i]["err"], "\"check_updates\" must be true");
  }
}

TEST(Headless, FileChoiceLinesAnswerTheNextPickerAndRefuseOtherShapes) {
  // A closed picker answers the import with null; a bad line is refused without queueing.
  const std::string import =
      R"("cmd":"trips_import_saved_places","args":{"scopeId":"ws","trip":"t","city":"Lisbon","shelf":"eat","exportedAt":"2026-08-01"})";
  auto r = run_headless({}, R"({"file_choice":null})" "\n" R"({"id":1,"file_choice":7})" "\n"
                            R"({"id":2,"cmd":"documents_list","file_choice":"/tmp"})" "\n" "{\"id\":3," + import + "}\n");
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  std::map<int, Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto reply = Json::parse(line);
    // Keyed by id, so the checks do not depend on the order in which the replies were printed.
    // Output without an id is passed over.
    if (reply.contains("id")) replies[reply["id"].get<int>()] = reply;
  }
  ASSERT_EQ(replies.size(), 3u) << r.stdout_text;
  EXPECT_EQ(replies[1]["err"], "\"file_choice\" must be a text or null");
  EXPECT_EQ(replies[2]["err"], "an input line carries either \"cmd\" or \"file_choice\", not both");
  // This check must come before the next one: operator[] on a Json that is not const adds a
  // missing key as null, so an error reply would otherwise look like an "ok" of null.
  EXPECT_TRUE(replies[3].contains("ok")) << replies[3];
  EXPECT_EQ(replies[3]["ok"], nullptr);
}

TEST(Headless, FolderChoiceLinesQueueAnAnswerAndRefuseOtherShapes) {
  auto r = run_headless({}, R"({"folder_choice":"/tmp"})" "\n" R"({"folder_choice":null})" "\n"
                            R"({"id":1,"folder_choice":5})" "\n" R"({"id":2,"cmd":"documents_list","folder_choice":"/tmp"})" "\n");
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  std::vector<Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  ASSERT_EQ(replies.size(), 2u) << r.stdout_text;  // the queued choices answer nothing
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[0]["err"], "\"folder_choice\" must be a text or null");
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_EQ(replies[1]["err"], "an input line carries either \"cmd\" or \"folder_choice\", not both");
}

TEST(Headless, PrintsTheSchema) {
  auto r = run_headless({"--schema"});
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  auto schema = Json::parse(r.stdout_text);
  bool found = false;
  for (const auto& c : schema["commands"]) {
    // The schema lists the commands in an order the test does not rely on, so it searches by name.
    if (c["name"] != "acknowledge_pending_deep_link_nav") continue;
    found = true;
    EXPECT_EQ(c["asynchronous"], false);
    EXPECT_EQ(c["arguments"][0]["name"], "generation");
    EXPECT_EQ(c["result"]["form"], "fallible");
    EXPECT_EQ(c["result"]["ok"]["primitive"], "bool");
  }
  // The expectations above run only inside the loop, so without this flag a schema that lacks the
  // command would pass unchecked.
  EXPECT_TRUE(found);
}

TEST(Headless, AnswersEveryLineByItsId) {
  const std::string input =
      R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"
      R"({"id":"two","cmd":"acknowledge_pending_deep_link_nav","args":{"generation":"1"}})" "\n"
      R"({"id":3,"cmd":"nope"})" "\n"
      R"({"id":4,"cmd":"read_file","bytes":"AAE="})" "\n"
      R"({"id":5,"cmd":"read_file","args":{"path":"/x"}})" "\n"
      R"({"id":6,"cmd":"read_file"})" "\n"
      R"({"id":7,"cmd":"open_external_url","args":{"url":"http://example.com"}})" "\n"
      "not json\n"
      "\n"
      R"({"id":8,"cmd":"read_file","bytes":"%%%"})" "\n";
  auto r = run_headless({}, input);
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;

  std::map<std::string, Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    // The key is the id written as JSON, which keeps types apart: the number 1 becomes 1, the text
    // two keeps its quotes, and the line that is not JSON lands under null.
    replies[j["id"].dump()] = j;
  }
  // Ten lines are sent and nine answered, since the empty line gets no reply. A repeated id would
  // overwrite its entry and make the count fall short.
  ASSERT_EQ(replies.size(), 9u) << r.stdout_text;
  EXPECT_EQ(replies["1"]["ok"], nullptr);
  EXPECT_TRUE(replies["1"].contains("ok"));
  // Acknowledging a generation that is not pending is an ordinary result of false, not an error.
  EXPECT_EQ(replies["\"two\""]["ok"], false);
  EXPECT_EQ(replies["3"]["err"], "Command nope not found");
  EXPECT_EQ(replies["4"]["err"],
            "invalid args `path` for command `read_file`: command read_file expected a value for key path but the IPC "
            "call used a bytes payload");
  EXPECT_EQ(replies["5"]["err"], "not implemented: fs::read_file");
  EXPECT_EQ(replies["6"]["err"], "invalid args `path` for command `read_file`: command read_file missing required key path");
  EXPECT_EQ(replies["7"]["err"], "external URL must be https:// (got: http://example.com)");
  EXPECT_TRUE(replies["null"]["err"].get<std::string>().starts_with("unreadable input line")) << replies["null"];
  EXPECT_TRUE(replies["8"]["err"].get<std::string>().starts_with("unreadable \"bytes\"")) << replies["8"];
}

// Each line alone, with what the driver must answer to it, byte for byte.
TEST(Headless, RefusesLinesThatAreNotExactlyOneRequest) {
  struct Case {
    // A std::string and not a C string, because the first case carries a NUL byte in its middle
    // and would be cut off there.
    std::string line;
    std::string reply;
  };
  // The first object is 32 bytes long, at offsets 0 to 31, so the NUL behind it is at offset 32.
  // In the second case a space takes that place and the stray brace follows at offset 33, which
  // the parser, counting from 1, calls column 34.
  const std::vector<Case> cases = {
      // Whatever follows the object, a NUL byte included, makes the line unreadable.
      {std::string(R"({"id":1,"cmd":"no_such_command"})") + '\0' + "garbage",
       R"({"id":null,"err":"unreadable input line: a NUL byte at offset 32"})"},
      {R"({"id":1,"cmd":"no_such_command"} {"id":2})",
       R"({"id":null,"err":"unreadable input line: [json.exception.parse_error.101] parse error at line 1, column 34: syntax error while parsing value - unexpected '{'; expected end of input"})"},
      {"{\"id\":3,\"cmd\":\"no_such_command\"} \t\r", R"({"id":3,"err":"Command no_such_command not found"})"},
      // One request a line: a link and a command together are refused, and neither happens.
      {R"({"id":4,"cmd":"peek_pending_deep_link_nav","deep_link":"velmoria-studio://onboarding/team-admin"})",
       R"({"id":4,"err":"an input line carries either \"cmd\" or \"deep_link\", not both"})"},
      {R"({"id":5,"cmd":"no_such_command","cmd":"peek_pending_deep_link_nav"})",
       R"({"id":null,"err":"unreadable input line: the key \"cmd\" appears twice"})"},
      {R"({"id":6,"\u0069d":7,"cmd":"no_such_command"})",
       R"({"id":null,"err":"unreadable input line: the key \"id\" appears twice"})"},
      // Ids come back exactly as they were sent.
      {R"({"id":123456789012345678901234567890,"cmd":"no_such_command"})",
       R"({"id":123456789012345678901234567890,"err":"Command no_such_command not found"})"},
      {R"({"id":-0,"cmd":"no_such_command"})", R"({"id":-0,"err":"Command no_such_command not found"})"},
      {R"({"id":1.50,"cmd":"no_such_command"})", R"({"id":1.50,"err":"Command no_such_command not found"})"},
      {R"({"id":1E2,"cmd":"no_such_command"})", R"({"id":1E2,"err":"Command no_such_command not found"})"},
      {R"({"id":18446744073709551616,"cmd":"no_such_command"})",
       R"({"id":18446744073709551616,"err":"Command no_such_command not found"})"},
      // A number id is taken up to the largest double, the reader's bound for every number.
      {R"({"id":)" + std::string(308, '9') + R"(,"cmd":"no_such_command"})",
       R"({"id":)" + std::string(308, '9') + R"(,"err":"Command no_such_command not found"})"},
      {R"({"id":)" + largest_double_digits() + R"(,"cmd":"no_such_command"})",
       R"({"id":)" + largest_double_digits() + R"(,"err":"Command no_such_command not found"})"},
      {R"({"id":)" + std::string(309, '9') + R"(,"cmd":"no_such_command"})",
       R"({"id":null,"err":"unreadable input line: [json.exception.out_of_range.406] number overflow parsing ')" +
           std::string(309, '9') + R"('"})"},
      {R"({"id":1e309,"cmd":"no_such_command"})",
       R"({"id":null,"err":"unreadable input line: [json.exception.out_of_range.406] number overflow parsing '1e309'"})"},
      {R"({"cmd":"no_such_command", "id" : "\u0041\/b" })", R"({"id":"\u0041\/b","err":"Command no_such_command not found"})"},
      {R"({"id":[1, {"a" :2}],"cmd":"no_such_command"})", R"({"id":[1,{"a":2}],"err":"Command no_such_command not found"})"},
      {R"({"cmd":"no_such_command"})", R"({"id":null,"err":"Command no_such_command not found"})"},
      {R"({"id":8,"deep_link":42})", R"({"id":8,"err":"\"deep_link\" must be a text"})"},
  };
  for (const auto& c : cases) {
    auto r = run_headless({}, c.line + "\n");
    ASSERT_TRUE(r.succeeded()) << r.stderr_text;
    // Compared as text, not as parsed JSON: parsing would turn an id of 1.50 into 1.5 and hide a
    // change in how it was written. Comparing the whole output also shows that the line got
    // exactly one reply.
    EXPECT_EQ(r.stdout_text, c.reply + "\n") << c.line;
  }
}

TEST(Headless, ALineLongerThanTheBoundIsRefusedAndSkipped) {
  // One byte over the bound, in a line that starts like a request; the next line is read as usual.
  std::string input = R"({"id":1,"cmd":"no_such_command","pad":")";
  // The opening text and the padding together come to 67,108,865 bytes, so the bound of 67,108,864
  // is passed before the closing quote and braces are reached.
  input.append((64u << 20) + 1 - input.size(), 'x');
  input += "\"}\n" R"({"id":2,"cmd":"no_such_command"})" "\n";
  auto r = run_headless({}, std::move(input));
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  // The long line is answered under null although it began with an id of 1. Exactly two replies
  // also show that its tail was not taken for a line of its own.
  EXPECT_EQ(r.stdout_text, R"({"id":null,"err":"unreadable input line: longer than 67108864 bytes"})" "\n"
                           R"({"id":2,"err":"Command no_such_command not found"})" "\n");
}

TEST(Headless, OutsideTextOnStandardErrorIsEscaped) {
  // A link's path is logged when it is refused; an unknown option is named.
  auto r = run_headless({}, R"({"deep_link":"velmoria-studio://set\u001b[31mtings\nforged\u202eline"})" "\n");
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find('\x1b'), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find("\u202e"), std::string::npos) << r.stderr_text;
  // The line break in the path survives, but the text after it is marked with a bar, so "forged"
  // cannot pass for a log line of its own. A search is enough here, as other messages may stand
  // around this one.
  EXPECT_NE(r.stderr_text.find("[deep-link] rejected non-allowlist path: set\\u{1b}[31mtings\n | forged\\u{202e}line\n"),
            std::string::npos)
      << r.stderr_text;

  // Here the control bytes are real ones in the argument itself. The line break does not split it:
  // --y belongs to the same single option.
  auto option = run_headless({"--x\x1b]0;title\x07\n--y"});
  EXPECT_EQ(option.exit_code, 2);
  EXPECT_EQ(option.stderr_text, "velmoria-headless: unknown option --x\\u{1b}]0;title\\u{7}\n | --y\n");
}

}  // namespace
}  // namespace velmoria
