// The to-do commands against the runtime stand-in on loopback: what each sends, the checks that
// stop a request before it leaves, and every kind of reply (refusals, other statuses, malformed
// bodies) turned into the member's sentence, never into a made-up list or id.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/personal_brain/todos.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands {
namespace {

using standin::ScriptRule;

class TodosTest : public testing::PersonalScopeTest {
 protected:
  void script(const std::string& method, const std::string& path, int status, std::string body) {
    // The reply holds for one request only, so it cannot leak into the next case.
    world.runtime->script(ScriptRule{.method = method, .path = path, .status = status, .body = std::move(body), .times = 1});
  }
  std::string add_error(const std::string& text, std::optional<double> priority, const std::string& id = "") {
    // An empty id stands for the fixture's good scope, so a case names a scope only when it wants
    // a bad one.
    return error_of(personal_todo_add(id.empty() ? scope : id, text, priority, state));
  }
  std::size_t sent() const { return world.runtime->requests_to("/personal/todos").size(); }
};

TEST_F(TodosTest, AddListAndClearKeepTheRuntimesOrder) {
  // The spaces and the newline around the text are trimmed before sending, as the recorded body
  // shows below.
  auto first = run(personal_todo_add(scope, "  call the plumber \n", 0.9, state));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->ok);
  auto second = run(personal_todo_add(scope, "water plants", std::nullopt, state));
  ASSERT_TRUE(second) << second.error().display();

  // The recorded requests show what was really sent, apart from how the replies were read.
  auto adds = world.runtime->requests_to("/personal/todos");
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(parse_json(adds[0].body).value(), (Json{{"text", "call the plumber"}, {"priority", 0.9}}));
  EXPECT_EQ(parse_json(adds[1].body).value(), (Json{{"text", "water plants"}, {"priority", nullptr}}))
      << "a null priority when none was given";
  EXPECT_EQ(adds[0].header("X-Personal-Credential"), "credential-1");
  EXPECT_EQ(adds[0].header("Content-Type"), "application/json");
  // Only the scheme is compared, since the token itself does not matter here.
  EXPECT_TRUE(adds[0].header("Authorization").value_or("").starts_with("Bearer "));

  auto list = run(personal_todos_fetch(scope, state));
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->todos.size(), 2u);
  // The later to-do stands first although its priority is lower, and the command keeps the order
  // it received.
  EXPECT_EQ(list->todos[0].id, second->id);
  // Sent as null, it comes back as 0.5: the default is filled in by the runtime's side and not by
  // the command.
  EXPECT_EQ(list->todos[0].priority, 0.5);
  EXPECT_EQ(list->todos[1].text, "call the plumber");
  EXPECT_EQ(list->todos[1].priority, 0.9);

  ASSERT_TRUE(run(personal_todo_clear(scope, first->id, state)));
  ASSERT_TRUE(run(personal_todo_clear(scope, "no-such-todo", state))) << "an unknown id is no error";
  auto after = run(personal_todos_fetch(scope, state));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->todos.size(), 1u);
  EXPECT_EQ(after->todos[0].id, second->id);
}

// Checks run in a fixed order: text, then priority, then scope. Cases that pair a bad scope with
// bad text or a bad priority must therefore report the input and not the scope.
TEST_F(TodosTest, TextAndPriorityAreCheckedBeforeTheScopeAndNothingIsSent) {
  const std::string needs_text = "runtime error: a to-do needs some text";
  const std::string too_long = "runtime error: a to-do is at most 2000 characters";
  const std::string bad_priority = "runtime error: priority must be a number between 0 and 1";
  std::string multibyte;
  // This letter takes two bytes in UTF-8, so the text is 4000 bytes but 2000 characters, and the
  // limit counts characters.
  for (int i = 0; i < 2000; ++i) multibyte += "\u00e9";
  struct Case {
    std::string name, text;
    std::optional<double> priority;
    std::string scope_id, error;
  };
  // White space is more than ASCII: the wide space U+3000 is trimmed too, which leaves the first
  // text empty. NaN needs a case of its own because it compares false with both bounds.
  const std::vector<Case> cases = {
      {"white space only", " \t\u3000\n", std::nullopt, "bad scope!", needs_text},
      {"2001 characters", std::string(2001, 'x'), std::nullopt, "", too_long},
      {"2001 multi-byte characters", multibyte + "\u00e9", std::nullopt, "", too_long},
      {"above one", "x", 1.0000001, "", bad_priority},
      {"below zero", "x", -0.1, "bad scope!", bad_priority},
      {"NaN", "x", std::numeric_limits<double>::quiet_NaN(), "", bad_priority},
      {"infinity", "x", std::numeric_limits<double>::infinity(), "", bad_priority},
      {"bad scope after good input", "x", 0.5, "bad scope!", "runtime error: invalid scope id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add_error(c.text, c.priority, c.scope_id), c.error);
  }
  // Checked before the good inputs below, so it covers the refused cases alone.
  EXPECT_EQ(sent(), 0u);
  // Both ends of the range are allowed, and -0.0 equals 0.
  for (double edge : {0.0, 1.0, -0.0}) EXPECT_EQ(add_error("edge", edge), "<succeeded>") << edge;
  // 2004 characters with the spaces, 2000 once trimmed: the length is measured after trimming.
  EXPECT_EQ(add_error("  " + multibyte + "  ", std::nullopt), "<succeeded>");
  // Three edge priorities and one long text.
  EXPECT_EQ(sent(), 4u);
}

// An id becomes part of the request path, so its length and characters are limited: 64 pass and 65
// do not, a slash or colon is refused, and so are dots alone.
TEST_F(TodosTest, TodoIdsAreCheckedBeforeTheScope) {
  const std::string refused = "runtime error: todo_id must be 1-64 chars of [A-Za-z0-9._-], not all dots";
  struct Case {
    std::string id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"manual:abc", false}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"...", false},
      {"a.b_c-1", true},     {"a/b", false},               {"", false},                  {"caf\u00e9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(error_of(personal_todo_clear(scope, c.id, state)), c.accepted ? "<succeeded>" : refused);
    // With a bad scope as well, a refused id still reports the id; only a good id lets the scope
    // check speak.
    EXPECT_EQ(error_of(personal_todo_clear("bad scope!", c.id, state)),
              c.accepted ? "runtime error: invalid scope id" : refused);
  }
}

// Only status 200 is read as an answer; 201 and 204 are reported as they are. The same status can
// read differently by call: 409 means a full list to an add and nothing special to a fetch.
TEST_F(TodosTest, RepliesBecomeTheCallsSentences) {
  // Longer than the 300 characters that a sentence keeps of the detail.
  const std::string long_detail(400, 'd');
  struct Case {
    std::string name, method;
    int status;
    std::string body, error;
  };
  // The text after the colon is the reply's detail if it has one, else the trimmed body, as with
  // {} and too fancy, and unavailable when the body is empty. A malformed 200 names the field at
  // fault and yields no partial list.
  const std::vector<Case> cases = {
      {"list without ok", "GET", 200, R"({"todos":[]})", "runtime error: malformed todos list response: missing field `ok`"},
      {"a row without created_ts", "GET", 200, R"({"ok":true,"todos":[{"id":"a","text":"t","priority":0.5}]})",
       "runtime error: malformed todos list response: field `todos`: missing field `created_ts`"},
      {"a repeated key", "GET", 200, R"({"ok":true,"ok":true,"todos":[]})",
       "runtime error: malformed todos list response: duplicate field `ok`"},
      {"a wrong type", "GET", 200, R"({"ok":"yes","todos":[]})", "<prefix>runtime error: malformed todos list response: field `ok`"},
      {"trailing data", "GET", 200, R"({"ok":true,"todos":[]} x)", "<prefix>runtime error: malformed todos list response: "},
      {"not UTF-8", "GET", 200, "{\"ok\":true,\"todos\":[],\"x\":\"\xff\"}", "<prefix>runtime error: malformed todos list response: "},
      {"another 2xx", "GET", 201, R"({"ok":true,"todos":[]})", "runtime error: runtime returned status 201"},
      {"401", "GET", 401, R"({"detail":"who are you"})", "runtime error: authentication required: who are you"},
      {"403 not a personal refusal", "GET", 403, R"({"detail":"nope"})", "runtime error: personal credential required: nope"},
      {"500 with an empty body", "GET", 500, "", "runtime error: to-do list failed: unavailable"},
      {"503 with a long detail", "GET", 503, R"({"detail":")" + long_detail + "\"}",
       "runtime error: personal scope unavailable: " + std::string(300, 'd')},
      {"409 of a list", "GET", 409, "{}", "runtime error: runtime returned status 409"},
      {"409 of an add", "POST", 409, R"({"detail":"full"})", "runtime error: to-do limit reached: full"},
      {"422 of an add", "POST", 422, "  too fancy  ", "runtime error: invalid to-do: too fancy"},
      {"500 of an add", "POST", 500, "{}", "runtime error: to-do add failed: {}"},
      {"an add without id", "POST", 200, R"({"ok":true})", "runtime error: malformed todo add response: missing field `id`"},
      {"204 of an add", "POST", 204, "", "runtime error: runtime returned status 204"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.method, "/personal/todos", c.status, c.body);
    // The method picks the command; a POST case sends an add with valid input, so that the request
    // does leave.
    const std::string error = c.method == "GET" ? error_of(personal_todos_fetch(scope, state))
                                                : add_error("x", std::nullopt);
    // The marker is 8 characters long and is cut off; what follows need only be the start of the
    // error, because the parser's own wording comes after it.
    if (c.error.starts_with("<prefix>")) EXPECT_TRUE(error.starts_with(c.error.substr(8))) << error;
    else EXPECT_EQ(error, c.error);
  }
  struct ClearCase {
    int status;
    std::string body, error;
  };
  for (const auto& c : std::vector<ClearCase>{{422, R"({"detail":"bad id"})", "runtime error: invalid to-do id: bad id"},
                                              {500, "", "runtime error: to-do delete failed: unavailable"},
                                              {204, "", "runtime error: runtime returned status 204"},
                                              {200, "not json at all", "<succeeded>"}}) {
    SCOPED_TRACE(c.status);
    // A clear addresses the to-do by its id in the path, not in a body.
    script("DELETE", "/personal/todos/abc", c.status, c.body);
    // A clear takes 200 as success without reading the body, so even text that is not JSON passes.
    EXPECT_EQ(error_of(personal_todo_clear(scope, "abc", state)), c.error);
  }
}

// A missing list is read as empty, while a missing ok is an error in the table above.
TEST_F(TodosTest, AListWithoutTodosIsEmpty) {
  script("GET", "/personal/todos", 200, R"({"ok":true})");
  auto list = run(personal_todos_fetch(scope, state));
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_TRUE(list->ok);
  EXPECT_TRUE(list->todos.empty());
  // Both readers agree, the tree's too.
  for (const auto* body : {R"({"ok":false})", R"( {"extra":1,"ok":true} )"}) {
    // Two readers exist for one reply, one straight from the text and one through the JSON tree.
    // They must agree on unknown members, surrounding spaces and an ok of false, which is passed
    // on and not turned into an error.
    auto direct = personal_todos::read_todos_response(body);
    auto tree = personal_todos::read_todos_document(body);
    ASSERT_TRUE(direct && tree) << body;
    EXPECT_TRUE(direct->todos.empty() && tree->todos.empty()) << body;
    EXPECT_EQ(direct->ok, tree->ok) << body;
  }
}

TEST_F(TodosTest, TheRuntimesCapAndAMissingBearerFailWithoutAMadeUpAnswer) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(add_error("todo " + std::to_string(i), std::nullopt), "<succeeded>") << i;
  // The cap is the runtime's, not the command's: the request is sent, and the refusal becomes the
  // same sentence as the 409 in the table above.
  EXPECT_EQ(add_error("one too many", std::nullopt), "runtime error: to-do limit reached: to-do cap reached");
  // The refused add left no entry behind.
  EXPECT_EQ(run(personal_todos_fetch(scope, state))->todos.size(), 50u);

  // A wrong credential is the runtime's personal-plane refusal, shown as its code.
  ASSERT_TRUE(auth::store_personal_credential(scope, "not the credential"));
  const std::string wrong = error_of(personal_todos_fetch(scope, state));
  // The code comes through without the usual runtime error in front, unlike the plain 403 in the
  // table above.
  EXPECT_TRUE(wrong.starts_with("personal_access:v1:")) << wrong;

  // A well-formed scope for which no token was stored, so it passes the scope check and fails at
  // the keychain.
  const std::string other = "brain-without-bearer";
  EXPECT_EQ(error_of(personal_todos_fetch(other, state)),
            "runtime error: active tenant brain-without-bearer has no token in keychain (was it deleted?)");
}

}  // namespace
}  // namespace velmoria::commands
