// The voice engine module: found where this build put it and of this build's version; a file that
// is not there, or is not the engine, is the reason dictation is not available, not a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/speech_engine.h"
#include "support/temp_dir.h"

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
  // A module cut short, as an interrupted copy leaves it: never mapped, so no SIGBUS.
  velmoria::testing::TempDir dir("velmoria-voice-cut");
  const std::filesystem::path cut = dir / "libvelmoria-speech-engine.so";
  {
    std::ifstream in(std::filesystem::canonical("/usr/lib/x86_64-linux-gnu/libzip.so.4"), std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 3);
  }
  for (const std::filesystem::path& file : {std::filesystem::path("/nonexistent/libvelmoria-speech-engine.so"),
                                           std::filesystem::path("libz.so.1"), cut}) {
    auto engine = load_speech_engine(file);
    ASSERT_FALSE(engine) << file;
    EXPECT_EQ(engine.error(), kEngineMissingText) << file;
  }
}

}  // namespace
}  // namespace velmoria::platform::speech
