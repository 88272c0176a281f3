// The voice session on the real recogniser and the real sound input, run by voice_capture_test.sh:
// once with no sound server at all, then inside a private sound server whose default source is the
// monitor of a null sink the clip is played into.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/voice/voice_session.h"
#include "core/record.h"
#include "support/temp_dir.h"
#include "voice_clips.h"

namespace velmoria::commands::voice {
namespace {

namespace speech = platform::speech;

std::unique_ptr<VoiceSession> real_session() {
  VoicePlatform platform;
  platform.recognizer = speech::sphinx_recognizer({std::filesystem::path(speech::kPackagedModelFolder), std::nullopt});
  platform.input = speech::pulse_input();
  platform.english_locale = [] { return true; };
  return std::make_unique<VoiceSession>(std::move(platform));
}

TEST(NoSoundServer, TheVerdictSaysNotHereAndStartSaysTheAudioEngineDidNotStart) {
  auto session = real_session();
  const auto verdict = session->availability();
  EXPECT_FALSE(verdict.available);
  EXPECT_EQ(verdict.reason, VoiceUnavailableReason::PlatformUnsupported);
  auto started = session->start();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().display().starts_with("runtime error: audio engine failed to start: ")) << started.error().display();
  EXPECT_EQ(session->stop().error().display(), "runtime error: no voice recording is in flight");
}

TEST(PrivateSoundServer, APlayedClipIsHeardThroughTheMicrophone) {
  velmoria::testing::TempDir dir;
  ASSERT_TRUE(velmoria::testing::make_clip(dir.path(), "clip", "call my sister tomorrow"));
  auto session = real_session();
  EXPECT_EQ(write_json(session->availability()).dump(), R"({"available":true,"needs_permission":false,"reason":null})");
  ASSERT_TRUE(session->start().has_value());
  // paplay ends when the clip has been played; the capture reads the sink's monitor meanwhile.
  const std::string play = "paplay " + velmoria::testing::quoted((dir.path() / "clip.wav").string());
  ASSERT_EQ(std::system(play.c_str()), 0);
  auto text = session->stop();
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_FALSE(text->text.empty());
}

TEST(PrivateSoundServer, AStopWithNothingPlayedIsEmpty) {
  auto session = real_session();
  ASSERT_TRUE(session->start().has_value());
  auto text = session->stop();
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_EQ(text->text, "");
}

}  // namespace
}  // namespace velmoria::commands::voice
