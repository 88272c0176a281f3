// The voice session over doubles of the recogniser and the sound input: the verdict and its
// locale rule, the start and stop refusals, a replaced recording whose microphone is closed, and a
// decoder too slow to finish within the wait.
#include <gtest/gtest.h>

#include "commands/voice/voice_session.h"
#include "core/record.h"
#include "support/speech_doubles.h"

namespace velmoria::commands::voice {
namespace {

using testing::ScriptedInput;
using testing::ScriptedRecognizer;
using testing::SpeechCounts;

// Drives a real voice session over a scripted recogniser and a scripted sound input, which report
// to one shared set of counters. Each test sets up the doubles, starts the session, waits on the
// counters until the scripted words have come through, then stops and compares the text and the
// captures still open. Scripted blocks stand for words by number: 1 to 5 read "pick up milk call
// mum". The doubles stay reachable after the session is built, so a test can make them refuse
// halfway through.
struct Session {
  std::shared_ptr<SpeechCounts> counts = std::make_shared<SpeechCounts>();
  std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>(counts);
  std::shared_ptr<ScriptedInput> input = std::make_shared<ScriptedInput>(counts);
  // Read through the lambda at each locale question, so a test may change it after the session
  // exists.
  bool english = true;
  // Declared last so that it is destroyed first, while the doubles and the flag its lambda reads
  // are still alive.
  std::unique_ptr<VoiceSession> session;

  // The lambda keeps this object's address, so a Session must stay where it was built. A short
  // final wait lets a test reach the point where stop gives up on the decoder.
  explicit Session(std::chrono::milliseconds final_wait = kFinalWait) {
    session = std::make_unique<VoiceSession>(VoicePlatform{recognizer, input, [this] { return english; }}, final_wait);
  }
};

// Success gives an empty string, so comparing with an expected message fails cleanly instead of
// asking a successful result for its error.
std::string error_of(const Expected<VoiceTranscript, IpcError>& r) { return r ? "" : r.error().display(); }

TEST(VoiceVerdict, WritesItsThreeKeysAlways) {
  // A default verdict is already a refusal with a reason; in the available one below, the reason
  // is written as null, not left out.
  EXPECT_EQ(write_json(VoiceAvailability{}).dump(),
            R"({"available":false,"needs_permission":false,"reason":"platform_unsupported"})");
  Session s;
  EXPECT_EQ(write_json(s.session->availability()).dump(), R"({"available":true,"needs_permission":false,"reason":null})");
  // Set on a session that has already answered once: the next verdict must reflect it, so an
  // earlier answer may not be kept.
  s.recognizer->refusal = "the speech model did not load";
  EXPECT_EQ(write_json(s.session->availability()).dump(),
            R"({"available":false,"needs_permission":false,"reason":"recognizer_unavailable"})");
  s.recognizer->refusal.reset();
  s.english = false;
  // A locale that is not English gives the same reason as a model that does not load.
  EXPECT_EQ(s.session->availability().reason, VoiceUnavailableReason::RecognizerUnavailable);
  // No sound server: nothing to dictate from, whatever the model says.
  s.english = true;
  s.input->refusal = "Connection refused";
  EXPECT_EQ(write_json(s.session->availability()).dump(),
            R"({"available":false,"needs_permission":false,"reason":"platform_unsupported"})");
  // Asking for a verdict, whatever the answer, must not open the microphone.
  EXPECT_EQ(s.counts->captures_opened.load(), 0);
}

struct LocaleCase {
  std::map<std::string, std::string> vars;
  bool english;
};

// The order is LC_ALL, LC_MESSAGES, LANG, and an empty value counts as not set: with LC_ALL empty,
// LC_MESSAGES=en_US.UTF-8 wins over LANG=fr_FR. No variable at all, C and POSIX pass as English.
// The language part must be exactly "en", so "eng" fails.
TEST(VoiceVerdict, TheFirstSetLocaleVariableDecides) {
  const std::vector<LocaleCase> cases = {
      {{}, true},
      {{{"LANG", "C"}}, true},
      {{{"LANG", "POSIX"}}, true},
      {{{"LANG", "C.UTF-8"}}, true},
      {{{"LANG", "en_GB.UTF-8"}}, true},
      {{{"LANG", "en"}}, true},
      {{{"LANG", "de_DE.UTF-8"}}, false},
      {{{"LANG", "eng"}}, false},
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "fr_FR"}}, true},
      {{{"LC_MESSAGES", "nl_NL"}, {"LANG", "en_US.UTF-8"}}, false},
  };
  for (const auto& c : cases) {
    auto env = std::make_shared<MapEnvironment>();
    for (const auto& [name, value] : c.vars) env->set(name, value);
    const Context context(env, std::make_shared<FakeClock>());
    std::string shown;
    for (const auto& [name, value] : c.vars) shown += name + "=" + value + " ";
    EXPECT_EQ(platform::speech::english_locale(context), c.english) << shown;
  }
}

TEST(VoiceRecording, AnswersTheWordsOfOneRecording) {
  Session s;
  s.input->dictate({1, 2, 3});
  ASSERT_TRUE(s.session->start().has_value());
  // Without this wait, stop could arrive before the three words and the text would vary from run
  // to run.
  ASSERT_TRUE(s.counts->wait_for_words(3));
  auto text = s.session->stop();
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_EQ(text->text, "pick up milk");
  EXPECT_EQ(s.counts->captures_open.load(), 0);
  // The stream was finished, so this is the final text and not a partial one.
  EXPECT_EQ(s.counts->streams_finished.load(), 1);
}

TEST(VoiceRecording, RefusalsAndTheIdleStop) {
  struct Case {
    std::string name;
    // The refusal each double gives; nullopt means it does not refuse.
    std::optional<std::string> model, server;
    bool english;
    std::string start_error;
  };
  // A model or locale refusal gives one general message that hides the cause, while a sound input
  // refusal passes its own text on after the prefix.
  const std::vector<Case> cases = {
      {"no model", "no acoustic model in /nowhere", std::nullopt, true, "runtime error: voice capture is not available right now"},
      {"not english", std::nullopt, std::nullopt, false, "runtime error: voice capture is not available right now"},
      {"no sound server", std::nullopt, "Connection refused", true, "runtime error: audio engine failed to start: Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.recognizer->refusal = c.model;
    s.input->refusal = c.server;
    s.english = c.english;
    auto started = s.session->start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().display(), c.start_error);
    EXPECT_EQ(error_of(s.session->stop()), "runtime error: no voice recording is in flight");
    // A refused start leaves nothing behind: no capture was opened, and the stop above finds no
    // recording.
    EXPECT_EQ(s.counts->captures_opened.load(), 0);
  }
}

// Silence is a success with empty text, not an error. The first stop ends the recording, so the
// second is refused.
TEST(VoiceRecording, AStopRightAfterStartWithNothingSaidIsEmpty) {
  Session s;
  ASSERT_TRUE(s.session->start().has_value());
  auto text = s.session->stop();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->text, "");
  EXPECT_EQ(error_of(s.session->stop()), "runtime error: no voice recording is in flight");
}

TEST(VoiceRecording, ASecondStartClosesTheFirstMicrophoneAndKeepsOnlyItsOwnText) {
  Session s;
  s.input->dictate({1, 2, 3});
  s.input->dictate({4, 5});
  ASSERT_TRUE(s.session->start().has_value());
  ASSERT_TRUE(s.counts->wait_for_words(3));
  ASSERT_TRUE(s.session->start().has_value());
  // The first recording's capture is closed by the second start, not left running.
  EXPECT_EQ(s.counts->captures_open.load(), 1);
  // This counts captures opened over the whole session, unlike the number open now: two were
  // opened and one has been closed.
  EXPECT_EQ(s.counts->captures_opened.load(), 2);
  // The count runs on across recordings: three words from the first and two from the second make
  // five.
  ASSERT_TRUE(s.counts->wait_for_words(5));
  auto text = s.session->stop();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->text, "call mum");
  EXPECT_EQ(s.counts->captures_open.load(), 0);
}

TEST(VoiceRecording, AFailedSecondStartLeavesTheFirstRecording) {
  Session s;
  s.input->dictate({1, 2});
  ASSERT_TRUE(s.session->start().has_value());
  ASSERT_TRUE(s.counts->wait_for_words(2));
  // The refusal comes while the first recording runs, so a start that closed the old recording
  // before its own capture had opened would lose "pick up".
  s.input->refusal = "Connection refused";
  EXPECT_FALSE(s.session->start().has_value());
  auto text = s.session->stop();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->text, "pick up");
}

TEST(VoiceRecording, ALostSoundServerStillAnswersWhatWasHeard) {
  Session s;
  // Set before start, so the input fails after its scripted word; stop must still give a value and
  // not the input's error.
  s.input->fail_after = true;
  s.input->dictate({3});
  ASSERT_TRUE(s.session->start().has_value());
  ASSERT_TRUE(s.counts->wait_for_words(1));
  auto text = s.session->stop();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->text, "milk");
}

TEST(VoiceRecording, ADecoderThatDoesNotFinishInTimeAnswersThePartialText) {
  // At 200 ms a block, five blocks need 1000 ms against a wait of 300 ms, so stop has to answer
  // before the decoder is through.
  Session s(std::chrono::milliseconds(300));
  s.recognizer->per_block = std::chrono::milliseconds(200);
  s.input->dictate({1, 2, 3, 4, 5});
  ASSERT_TRUE(s.session->start().has_value());
  ASSERT_TRUE(s.counts->wait_for_words(5));
  const auto before = std::chrono::steady_clock::now();
  auto text = s.session->stop();
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(text.has_value());
  // Five blocks take a second; the wait ends first, with some of the words and not the last.
  EXPECT_NE(text->text, "pick up milk call mum");
  // Any leading part passes, even an empty one, since how many blocks are done by then depends on
  // timing.
  EXPECT_TRUE(std::string("pick up milk call mum").starts_with(text->text)) << text->text;
  // The bound leaves 600 ms of slack over the wait for a busy machine, yet stays below the full
  // second of decoding.
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_EQ(s.counts->streams_finished.load(), 0);
}

// Each of the four starts must succeed, whichever order they land in, with later ones replacing
// earlier ones. One capture stays open, the first stop takes it, and the second stop finds
// nothing.
TEST(VoiceRecording, RacingStartsLeaveOneRecording) {
  Session s;
  std::vector<std::thread> starts;
  for (int i = 0; i < 4; ++i) starts.emplace_back([&] { EXPECT_TRUE(s.session->start().has_value()); });
  for (auto& t : starts) t.join();
  EXPECT_EQ(s.counts->captures_open.load(), 1);
  EXPECT_TRUE(s.session->stop().has_value());
  EXPECT_EQ(error_of(s.session->stop()), "runtime error: no voice recording is in flight");
  EXPECT_EQ(s.counts->captures_open.load(), 0);
}

}  // namespace
}  // namespace velmoria::commands::voice
