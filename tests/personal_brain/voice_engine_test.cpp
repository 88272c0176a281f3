// The voice engine module: found where this build put it and of this build's version; a file that
// is not there, or is not the engine, is the reason dictation is not available, not a crash.
#include <gtest/gtest.h>

#include "platform/speech_engine.h"

namespace velmoria::platform::speech {
namespace {

TEST(VoiceEngine, TheProcessFindsTheModuleOfThisBuild) {
  const auto& engine = speech_engine();
  ASSERT_TRUE(engine) << engine.error();
  EXPECT_EQ((*engine)->version, kSpeechEngineVersion);
  EXPECT_EQ(*engine, &loaded_speech_engine());
  EXPECT_EQ(&engine, &speech_engine());
}

TEST(VoiceEngine, AFileThatIsMissingOrIsNotTheEngineIsTheUnavailableReason) {
  for (const std::filesystem::path file : {"/nonexistent/libvelmoria-speech-engine.so", "libz.so.1"}) {
    auto engine = load_speech_engine(file);
    ASSERT_FALSE(engine) << file;
    EXPECT_EQ(engine.error(), kEngineMissingText) << file;
  }
}

}  // namespace
}  // namespace velmoria::platform::speech
