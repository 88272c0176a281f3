// The dispatcher's road: exact name match, argument reading in declared order with the exact
// texts, inline versus task, one reply per invocation, deferred results and dropped workers.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "core/lazy/lazy_binding.h"
#include "ipc/dispatcher.h"

namespace velmoria {
namespace {

// Runs command bodies through a dispatcher and checks the one reply each call gets. The
// DispatcherTest constructor registers the free functions below in a table, and call() sends a
// payload to one of them and waits for its Reply. Some bodies also raise g_body_runs or the
// managed Counter, which is how a test knows that a refused call never reached its body. Bodies
// returning Async hand their work to the blocking pool, so a stopped pool or a throw there shows
// up in the reply text. The last tests exercise run_blocking and lower_camel_key without a table.
enum class Answer { AllowOnce, Deny };

// Managed state that echo receives from the AppHandle instead of the payload. The reply for
// missing state contains state_name, and calls is atomic because echo runs on a pool thread while
// the test thread reads it.
struct Counter {
  static constexpr std::string_view state_name = "Counter";
  std::atomic<int> calls{0};
};

struct Body {
  std::string title;
  VELMORIA_RECORD(Body, "")
  static constexpr auto fields() { return std::tuple{field("title", &Body::title)}; }
};

}  // namespace

// A specialization has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again after.
template <>
struct EnumTraits<Answer> {
  static constexpr std::string_view name = "Answer";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The order here is the order in the refusal text: "expected one of `allow_once`, `deny`". Names
  // match by exact case, so ALLOW_ONCE is refused.
  static constexpr std::array variants{EnumVariant<Answer>{Answer::AllowOnce, "allow_once"},
                                       EnumVariant<Answer>{Answer::Deny, "deny"}};
};

namespace {

// Raised on pool threads and read by the test thread, hence atomic. The fixture constructor sets
// it back to 0, so each test counts from zero. Not every body raises it; deferred and fails, for
// example, do not.
std::atomic<int> g_body_runs{0};

// Three arguments come from the payload and the State comes from the app, so only three names are
// given when it is registered. The reply shows how each was read: "t", true and 5 give t|true|5,
// and a missing or null for_self gives t|absent|5.
Expected<std::string, IpcError> echo(std::string tenant_id, std::optional<bool> for_self, std::uint64_t expected_revision,
                                     State<Counter> counter) {
  ++g_body_runs;
  ++counter->calls;
  return fmt::format("{}|{}|{}", tenant_id, for_self ? (*for_self ? "true" : "false") : "absent", expected_revision);
}

// Sends the value through both directions of EnumTraits: "deny" is read as Answer::Deny and
// written back as "deny".
Expected<std::string, IpcError> answer(Answer a) {
  ++g_body_runs;
  return std::string(enum_name(a));
}

// Returns a plain string rather than an Expected, and has no required argument, so payloads such
// as null or [] still reach the body.
std::string only_optional(std::optional<std::string> a, std::optional<std::int32_t> b) {
  ++g_body_runs;
  return fmt::format("{}/{}", a.value_or("absent"), b ? std::to_string(*b) : "absent");
}

// For a Json argument null is a value, not an absence: {"value":null} replies null, while {} is
// refused for the missing key.
Expected<Json, IpcError> any_json(Json value) { return value; }
Expected<std::size_t, IpcError> list_len(std::vector<Body> bodies) { return bodies.size(); }
void nothing() { ++g_body_runs; }
Expected<std::monostate, IpcError> fails() { return std::unexpected(IpcError::tenant("no such workspace")); }
// The bytes 0xff and 0xfe never occur in UTF-8, so the body succeeds and the failure comes only
// when its result is written as JSON.
Expected<std::string, IpcError> bad_utf8() { return std::string("\xff\xfe"); }

// The body only builds the answer; the sum is done later by the lambda, which copies value because
// the body has returned by then. The label "deferred sum" names the work in the reply if the
// worker fails.
Async<Expected<int, IpcError>> deferred(std::int32_t value) {
  return run_blocking("deferred sum", [value]() -> Expected<int, IpcError> { return value + 1; });
}

// Whether a deferred body and the work it hands on ran on one thread, and whether that thread was
// the calling one.
std::thread::id g_caller;
// One thread id is taken in the body and one in the handed-on work. The caller is tested first,
// because body and work both running on the calling thread would otherwise pass as "one worker".
// g_caller has to be set before the dispatch.
Async<Expected<std::string, IpcError>> deferred_where() {
  const auto body_thread = std::this_thread::get_id();
  return run_blocking("deferred where", [body_thread]() -> Expected<std::string, IpcError> {
    const auto work_thread = std::this_thread::get_id();
    if (work_thread == g_caller) return std::string("on the caller");
    return std::string(work_thread == body_thread ? "one worker" : "two workers");
  });
}

// Bodies that throw, on each road a body takes: a task, inline, building its deferred answer, and
// on the blocking pool with the label's sentence or a command's own.
std::string throws_on_task() { throw std::runtime_error("task body broke"); }
// Throws an int, which is not a std::exception, so a handler for that type alone would leave the
// call without a reply.
void throws_void() { throw 7; }
Expected<std::string, IpcError> throws_inline() { throw std::logic_error("inline body broke"); }
// Throws before any Async exists, so there is no label to report and the reply names the command:
// "throws_building worker failed". The next body throws inside its work and is reported by its
// label, "thrown sum".
Async<Expected<int, IpcError>> throws_building() { throw std::runtime_error("no answer built"); }
Async<Expected<int, IpcError>> throws_blocking() {
  return run_blocking("thrown sum", []() -> Expected<int, IpcError> { throw std::runtime_error("disk vanished"); });
}
// The second callable supplies the answer when the work throws, so the reply is "tenant error:
// linear worker failed" with no label and no command name.
Async<Expected<int, IpcError>> throws_blocking_or() {
  return run_blocking_or([]() -> Expected<int, IpcError> { throw std::bad_alloc(); },
                         []() -> Expected<int, IpcError> { return std::unexpected(IpcError::tenant("linear worker failed")); });
}

// A library the body needed could not be loaded: on each road, the answer is that library's own
// sentence rather than a failed worker.
constexpr const char* kLibrarySentence = "libvelmoria-gone.so.1 could not be loaded (gone), so this cannot be done.";
std::string library_on_task() { throw lazy::LibraryUnavailable(kLibrarySentence); }
Expected<std::string, IpcError> library_inline() { throw lazy::LibraryUnavailable(kLibrarySentence); }
// Here the sentence arrives as a runtime error and gains the prefix "runtime error: "; on the task
// and inline roads it is the whole reply.
Async<Expected<int, IpcError>> library_blocking() {
  return run_blocking("zip read", []() -> Expected<int, IpcError> { throw lazy::LibraryUnavailable(kLibrarySentence); });
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The name lists give only payload arguments, in parameter order, in snake case; payloads use
  // the camel case keys. Commands marked inline_run() reply on the calling thread, the others from
  // a pool.
  DispatcherTest() : pools_(2, 2), app_(Context::process(), pools_, nullptr) {
    table_.add("echo", &echo, {"tenant_id", "for_self", "expected_revision"});
    table_.add("answer", &answer, {"answer"}).inline_run();
    table_.add("only_optional", &only_optional, {"a", "b"});
    table_.add("any_json", &any_json, {"value"});
    table_.add("list_len", &list_len, {"bodies"});
    table_.add("nothing", &nothing);
    table_.add("fails", &fails);
    table_.add("bad_utf8", &bad_utf8);
    table_.add("deferred", &deferred, {"value"});
    table_.add("deferred_where", &deferred_where);
    table_.add("throws_on_task", &throws_on_task);
    table_.add("throws_void", &throws_void);
    table_.add("throws_inline", &throws_inline).inline_run();
    table_.add("throws_building", &throws_building);
    table_.add("throws_blocking", &throws_blocking);
    table_.add("throws_blocking_or", &throws_blocking_or);
    table_.add("library_on_task", &library_on_task);
    table_.add("library_inline", &library_inline).inline_run();
    table_.add("library_blocking", &library_blocking);
    // Shares ownership of the counter with the app, so a test can read the same calls value that
    // echo raises.
    app_.manage(counter_);
    g_body_runs = 0;
  }

  // Dispatches and waits for the one reply; fails the test on a second reply.
  std::optional<Reply> call(std::string name, Payload payload) {
    // The callback holds its own references to both objects. After a timeout call() returns while
    // the reply may still be on its way, and locals captured by reference would be gone by then.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    Invocation inv{std::move(name), std::move(payload), {}, [promise, replies](Reply r) {
                     // fetch_add returns the old value, so only the first reply sees 0 and sets
                     // the promise. A second set_value would throw, so a second reply is recorded
                     // as a test failure instead.
                     if (replies->fetch_add(1) == 0) promise->set_value(std::move(r));
                     else ADD_FAILURE() << "second reply";
                   }};
    auto future = promise->get_future();
    // A false return means that no command has this name and no reply will follow, so waiting
    // would only run into the timeout.
    if (!Dispatcher(table_, app_).dispatch(std::move(inv))) return std::nullopt;
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return std::nullopt;
    }
    return future.get();
  }

  // Declared before app_, which is built with it; members are destroyed in reverse order, so the
  // pools also outlive the handle.
  Pools pools_;
  AppHandle app_;
  CommandTable table_;
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
};

TEST_F(DispatcherTest, MatchesNamesExactly) {
  // Covers wrong case, a space on either side, a name one letter short, one letter long, and
  // empty. All must give no reply at all, since call() returns nullopt when dispatch refuses the
  // name.
  for (const char* name : {"Echo", "echo ", " echo", "ech", "echoo", ""}) {
    EXPECT_FALSE(call(name, Json::object()).has_value()) << name;
  }
  EXPECT_EQ(g_body_runs, 0);
  EXPECT_EQ(command_not_found_text("Echo"), "Command Echo not found");
}

TEST_F(DispatcherTest, ArgumentTexts) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
    std::string reply;
  };
  // The expected reply is the whole JSON document, so a string result keeps its quotes and quotes
  // inside it are escaped. Null is absent for an optional argument but a wrong type for a required
  // one, and an array payload counts as having no keys. For u64, -1 is an invalid value while 1.5
  // is an invalid type.
  const Case cases[] = {
      {"echo", R"({"tenantId":"t","forSelf":true,"expectedRevision":5})", true, R"("t|true|5")"},
      {"echo", R"({"tenantId":"t","expectedRevision":5,"extra":[1,2]})", true, R"("t|absent|5")"},
      {"echo", R"({"tenantId":"t","forSelf":null,"expectedRevision":5})", true, R"("t|absent|5")"},
      {"echo", R"({"tenant_id":"t","expectedRevision":5})", false,
       R"("invalid args `tenantId` for command `echo`: command echo missing required key tenantId")"},
      // Two missing: only the first in declared order is reported.
      {"echo", R"({})", false,
       R"("invalid args `tenantId` for command `echo`: command echo missing required key tenantId")"},
      {"echo", R"({"tenantId":null,"expectedRevision":5})", false,
       R"("invalid args `tenantId` for command `echo`: invalid type: null, expected a string")"},
      {"echo", R"({"tenantId":"t","forSelf":"yes","expectedRevision":5})", false,
       R"("invalid args `forSelf` for command `echo`: invalid type: string \"yes\", expected a boolean")"},
      {"echo", R"({"tenantId":"t","expectedRevision":-1})", false,
       R"("invalid args `expectedRevision` for command `echo`: invalid value: integer `-1`, expected u64")"},
      {"echo", R"({"tenantId":"t","expectedRevision":1.5})", false,
       R"("invalid args `expectedRevision` for command `echo`: invalid type: floating point `1.5`, expected u64")"},
      {"echo", R"([1,2])", false,
       R"("invalid args `tenantId` for command `echo`: command echo missing required key tenantId")"},
      {"answer", R"({"answer":"allow_once"})", true, R"("allow_once")"},
      {"answer", R"({"answer":"ALLOW_ONCE"})", false,
       R"("invalid args `answer` for command `answer`: unknown variant `ALLOW_ONCE`, expected one of `allow_once`, `deny`")"},
      {"only_optional", "null", true, R"("absent/absent")"},
      {"only_optional", "[]", true, R"("absent/absent")"},
      {"only_optional", R"({"a":"x","b":-4})", true, R"("x/-4")"},
      {"any_json", R"({"value":null})", true, "null"},
      {"any_json", R"({"value":{"k":[1]}})", true, R"({"k":[1]})"},
      {"any_json", R"({})", false,
       R"("invalid args `value` for command `any_json`: command any_json missing required key value")"},
      {"list_len", R"({"bodies":[{"title":"a"},{"title":"b"}]})", true, "2"},
      {"list_len", R"({"bodies":{"title":"a"}})", false,
       R"("invalid args `bodies` for command `list_len`: invalid type: map, expected a sequence")"},
      {"nothing", R"("whatever")", true, "null"},
      {"fails", "{}", false, R"("tenant error: no such workspace")"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.name, Json::parse(c.payload));
    ASSERT_TRUE(reply.has_value()) << c.name << " " << c.payload;
    EXPECT_EQ(reply->ok, c.ok) << c.name << " " << c.payload;
    EXPECT_EQ(reply->json, c.reply) << c.name << " " << c.payload;
  }
}

TEST_F(DispatcherTest, BadArgumentsNeverRunTheBody) {
  call("echo", Json::parse(R"({"tenantId":5,"expectedRevision":1})"));
  call("answer", Json::parse(R"({"answer":"maybe"})"));
  // Safe to read at once, because call() returns only after the reply has come.
  EXPECT_EQ(g_body_runs, 0);
  EXPECT_EQ(counter_->calls, 0);
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedForJsonArguments) {
  // Both arguments are optional, yet bytes are refused rather than read as absent, unlike null or
  // [].
  auto reply = call("only_optional", Bytes{1, 2, 3});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json,
            R"("invalid args `a` for command `only_optional`: command only_optional expected a value for key a but the IPC call used a bytes payload")");
  // A command that reads nothing from the payload runs whatever it is.
  reply = call("nothing", Bytes{9});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
}

TEST_F(DispatcherTest, MissingManagedStateIsReported) {
  // A second handle on the same pools without manage(), so echo's arguments are readable but its
  // Counter cannot be found.
  AppHandle bare(Context::process(), pools_, nullptr);
  std::promise<Reply> promise;
  Dispatcher(table_, bare).dispatch(Invocation{"echo", Json::parse(R"({"tenantId":"t","expectedRevision":1})"), {},
                                               [&](Reply r) { promise.set_value(std::move(r)); }});
  // Waiting here also keeps the promise, captured by reference, alive until the reply has been
  // delivered.
  auto reply = promise.get_future().get();
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.json.find("Counter"), std::string::npos);
  EXPECT_NE(reply.json.find("echo"), std::string::npos);
  EXPECT_EQ(g_body_runs, 0);
}

TEST_F(DispatcherTest, InlineRepliesBeforeDispatchReturnsTasksRunElsewhere) {
  std::optional<Reply> inline_reply;
  std::thread::id inline_thread;
  Dispatcher d(table_, app_);
  // Plain variables suffice, because an inline command calls back on this thread before dispatch
  // returns. The checks below read them without waiting and so depend on that order.
  d.dispatch(Invocation{"answer", Json::parse(R"({"answer":"deny"})"), {}, [&](Reply r) {
                          inline_reply = std::move(r);
                          inline_thread = std::this_thread::get_id();
                        }});
  ASSERT_TRUE(inline_reply.has_value());
  EXPECT_EQ(inline_thread, std::this_thread::get_id());

  std::promise<std::thread::id> task_thread;
  // A task replies from another thread, so the id has to travel through a promise.
  d.dispatch(Invocation{"nothing", Json(nullptr), {}, [&](Reply) { task_thread.set_value(std::this_thread::get_id()); }});
  EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, UnwritableResultAnswersTheWritersMessage) {
  auto reply = call("bad_utf8", Json::object());
  ASSERT_TRUE(reply);
  // The body returned a value, but the reply is still a failure, carrying the JSON writer's
  // message in place of the result.
  EXPECT_FALSE(reply->ok);
  EXPECT_NE(reply->json.find("UTF-8"), std::string::npos) << reply->json;
}

TEST_F(DispatcherTest, DeferredResultRepliesFromTheBlockingPool) {
  auto reply = call("deferred", Json::parse(R"({"value":41})"));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json, "42");
}

// A command whose work waits on disk or network wakes one worker, not a task worker and then a
// blocking one.
TEST_F(DispatcherTest, DeferredBodyAndItsWorkRunOnOneWorker) {
  g_caller = std::this_thread::get_id();
  auto reply = call("deferred_where", Json::object());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json, R"("one worker")");
}

// With the blocking pool stopped the body still runs, and its work's dropped answer replies.
TEST_F(DispatcherTest, ADeferredCommandAnswersWhenTheBlockingPoolHasStopped) {
  // Stopped before the dispatch, so the work is dropped instead of run. The reply then names the
  // label, "deferred sum", and not the command, "deferred".
  pools_.blocking.shutdown();
  auto reply = call("deferred", Json::parse(R"({"value":1})"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json, Json("runtime error: deferred sum worker failed").dump());
}

TEST_F(DispatcherTest, ABodyThatThrowsIsAnsweredOnceAsAFailedWorker) {
  // The name in each text shows where the throw was caught: the command's name for a throw in the
  // body itself, the label for one inside run_blocking, and the command's own error for
  // run_blocking_or.
  const std::pair<const char*, const char*> cases[] = {
      {"throws_on_task", "runtime error: throws_on_task worker failed"},
      {"throws_void", "runtime error: throws_void worker failed"},
      {"throws_inline", "runtime error: throws_inline worker failed"},
      {"throws_building", "runtime error: throws_building worker failed"},
      {"throws_blocking", "runtime error: thrown sum worker failed"},
      {"throws_blocking_or", "tenant error: linear worker failed"},
  };
  const std::string library_answer = kLibrarySentence;
  const std::pair<const char*, std::string> library_cases[] = {
      {"library_on_task", library_answer},
      {"library_inline", library_answer},
      {"library_blocking", "runtime error: " + library_answer},
  };
  for (const auto& [name, text] : library_cases) {
    auto reply = call(name, Json::object());
    ASSERT_TRUE(reply) << name;
    EXPECT_FALSE(reply->ok) << name;
    // Dumping the text as a JSON string adds the same quotes and escapes that the reply has.
    EXPECT_EQ(reply->json, Json(text).dump()) << name;
  }
  for (const auto& [name, text] : cases) {
    auto reply = call(name, Json::object());  // a second reply fails the test
    ASSERT_TRUE(reply) << name;
    EXPECT_FALSE(reply->ok) << name;
    EXPECT_EQ(reply->json, Json(text).dump()) << name;
  }
  // The pools still run work after every one of them.
  auto reply = call("deferred", Json::parse(R"({"value":1})"));
  // A worker lost to one of the throws above could leave this call without a reply; 1 + 1 coming
  // back as 2 shows that both the body and its work still run.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json, "2");
}

TEST(RunBlocking, DroppedWorkerAnswersWorkerFailed) {
  Pools pools(1, 1);
  pools.blocking.shutdown();  // the job is dropped before it runs
  // The outer optional tells whether the callback was called, the inner Expected what it was
  // given. It is read straight after start() with no wait, so the dropped job has to answer before
  // start() returns.
  std::optional<Expected<int, IpcError>> result;
  run_blocking("member engine order set", []() -> Expected<int, IpcError> { return 1; })
      .start(pools, [&](Expected<int, IpcError> r) { result = std::move(r); });
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().display(), "runtime error: member engine order set worker failed");
}

TEST(RunBlocking, BodyErrorIsReturnedUnchanged) {
  Pools pools(1, 1);
  std::promise<Expected<int, IpcError>> promise;
  run_blocking("x", []() -> Expected<int, IpcError> { return std::unexpected(IpcError::audit("full")); })
      .start(pools, [&](Expected<int, IpcError> r) { promise.set_value(std::move(r)); });
  auto r = promise.get_future().get();
  ASSERT_FALSE(r.has_value());
  // The label "x" does not appear: it is used when the worker fails, not when the body returns an
  // error of its own.
  EXPECT_EQ(r.error().display(), "audit log error: full");
}

// Each underscore goes and the letter after it is raised, so tenant_id becomes tenantId; a name
// without one, such as url, stays as it is. Payload keys are looked up in this form.
TEST(CommandKeys, LowerCamelCaseOfDeclaredNames) {
  EXPECT_EQ(lower_camel_key("tenant_id"), "tenantId");
  EXPECT_EQ(lower_camel_key("crm_tenant"), "crmTenant");
  EXPECT_EQ(lower_camel_key("url"), "url");
  EXPECT_EQ(lower_camel_key("expected_revision"), "expectedRevision");
  EXPECT_EQ(lower_camel_key("threads_json"), "threadsJson");
}

}  // namespace
}  // namespace velmoria
