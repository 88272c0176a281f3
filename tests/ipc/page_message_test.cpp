// A message of the script bridge, as the window's bridge and the served one take it: one answer
// per message (the command's, "not found", null for a first paint, a refusal), and memory running
// short while a message is read refuses that message with a sentence, under its own reply, and the
// next message is taken as usual. Nothing is thrown into the toolkit's callback.
//
// Allocations on the test's own thread fail past a cap it sets (this program's operator new), as
// they do in a process whose address space is capped: the sanitizers' allocator never throws
// std::bad_alloc, so a real limit cannot be used under them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <new>

#include "ipc/page_message.h"

namespace {

// Allocations of at least this many bytes fail on the thread that set it; 0: none fails.
thread_local std::size_t t_allocation_cap = 0;

void* allocate(std::size_t size) {
  if (t_allocation_cap != 0 && size >= t_allocation_cap) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// These replace the program's allocator: what the replaced operator new returns came from malloc,
// so free is the matching release; GCC cannot see that once it inlines the pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace velmoria {
namespace {

using namespace std::chrono_literals;

std::string echo(std::string text) { return text; }
Expected<int, IpcError> length(std::string text) { return static_cast<int>(text.size()); }
// A refusal written for a person, one of the same words that is not, and a plain-text one.
Expected<int, IpcError> refuse_said(std::string text) { return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, text)); }
Expected<int, IpcError> refuse_plain(std::string text) { return std::unexpected(IpcError::mcp(text)); }
Expected<int, std::string> refuse_text(std::string text) { return std::unexpected(text); }

class PageMessage : public ::testing::Test {
 protected:
  PageMessage() : pools_(1, 1), app_(Context::process(), pools_, nullptr), dispatcher_(table_, app_) {
    table_.add("echo", &echo, {"text"});
    table_.add("length", &length, {"text"}).inline_run();
    table_.add("refuse_said", &refuse_said, {"text"});
    table_.add("refuse_plain", &refuse_plain, {"text"});
    table_.add("refuse_text", &refuse_text, {"text"});
    route_.dispatcher = &dispatcher_;
  }

  // Takes the message and waits for its one reply; a second one fails the test.
  Reply take(std::string_view text, std::size_t cap = 0) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto future = promise->get_future();
    t_allocation_cap = cap;
    take_page_message(text, route_, [promise, replies](Reply r) {
      if (replies->fetch_add(1) == 0) promise->set_value(std::move(r));
      else ADD_FAILURE() << "second reply";
    });
    t_allocation_cap = 0;
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    auto reply = future.get();
    std::this_thread::sleep_for(10ms);  // time for a second reply to show
    EXPECT_EQ(replies->load(), 1);
    return reply;
  }

  Pools pools_;
  AppHandle app_;
  CommandTable table_;
  Dispatcher dispatcher_;
  PageMessageRoute route_;
};

TEST_F(PageMessage, EachMessageHasOneAnswer) {
  int painted = 0;
  route_.takes_first_paint = true;
  route_.on_first_paint = [&painted] { ++painted; };
  struct Case {
    std::string_view text;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {R"({"cmd":"echo","args":{"text":"hi"}})", true, R"("hi")"},
      {R"({"cmd":"length","args":{"text":"four"}})", true, "4"},
      {R"({"cmd":"nothing_here"})", false, R"("Command nothing_here not found")"},
      {R"({"cmd":"echo"})", false, R"("invalid args `text` for command `echo`: command echo missing required key text")"},
      {R"({"firstPaint":true})", true, "null"},
      {R"({"cmd":7})", false, R"("unreadable bridge message")"},
      {R"([1,2])", false, R"("unreadable bridge message")"},
      {R"({"cmd":"echo",)", false, R"("unreadable bridge message")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto reply = take(c.text);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.json);
  }
  EXPECT_EQ(painted, 1);
  route_.takes_first_paint = false;  // the served bridge: no such message there
  EXPECT_EQ(take(R"({"firstPaint":true})").json, R"("unreadable bridge message")");
}

// Whether a refusal is a sentence for a person is the back end's to say: the reply carries the mark
// the error was made with, whatever its characters, and the page's bridge reads it from the body.
TEST_F(PageMessage, ARefusalWrittenForAPersonCarriesItsMark) {
  const std::string sentence = "Velmoria does not expand $HOME or ~ in a tool server's command, so ~/bin/w11_server "
                               "names no program. Write the full path (/home/ana/bin/w11_server) instead.";
  const std::string message = R"({"cmd":"refuse_said","args":{"text":)" + Json(sentence).dump() + "}}";
  auto said = take(message);
  EXPECT_FALSE(said.ok);
  EXPECT_TRUE(said.said);
  EXPECT_EQ(page_reply_body(said), R"({"err":)" + Json("mcp error: " + sentence).dump() + R"(,"said":true})");
  for (const char* command : {"refuse_plain", "refuse_text", "nothing_here"}) {
    auto plain = take(std::string(R"({"cmd":")") + command + R"(","args":{"text":"The same words, unmarked."}})");
    EXPECT_FALSE(plain.ok) << command;
    EXPECT_FALSE(plain.said) << command;
    EXPECT_EQ(page_reply_body(plain).find("said"), std::string::npos) << command;
  }
  auto answered = take(R"({"cmd":"echo","args":{"text":"said"}})");
  EXPECT_EQ(page_reply_body(answered), R"({"ok":"said"})");
}

// A message too large for the memory left: its reading fails with std::bad_alloc, the message is
// refused with the sentence, and the next one is taken as usual. Inline (read and run on this
// thread) and on the task pool alike.
TEST_F(PageMessage, AMessageMemoryRunsShortForIsRefusedAndTheNextIsTaken) {
  const std::string large(8u << 20, 'x');
  for (std::string_view command : {"length", "echo"}) {
    SCOPED_TRACE(command);
    const std::string text = fmt::format(R"({{"cmd":"{}","args":{{"text":"{}"}}}})", command, large);
    auto refused = take(text, 1u << 20);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, Json(page_message_short_of_memory_text(text.size())).dump());
    EXPECT_EQ(refused.json, fmt::format(R"("unreadable bridge message: not enough memory to take in its {} bytes; it was refused")",
                                        text.size()));

    auto next = take(fmt::format(R"({{"cmd":"{}","args":{{"text":"four"}}}})", command));
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.json, command == "length" ? "4" : R"("four")");
    // Without the cap the same message goes through.
    auto whole = take(text);
    EXPECT_TRUE(whole.ok) << whole.json.substr(0, 200);
  }
}

}  // namespace
}  // namespace velmoria
