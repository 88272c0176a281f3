// The offline recogniser on spoken clips: under a grammar this test writes, each sentence comes
// back exactly; with the packaged language model only that something was heard (its wording is
// the model's). Fed in capture-sized blocks, as the decoding thread feeds it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/speech.h"
#include "support/temp_dir.h"
#include "voice_clips.h"

namespace velmoria::platform::speech {
namespace {

const std::vector<std::string> kSentences = {"pick up the milk", "call my sister tomorrow", "water the garden"};

std::string decode(SpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples) {
  auto stream = recognizer.open_stream();
  EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error());
  if (!stream) return {};
  for (std::size_t at = 0; at < samples.size(); at += kFramesPerRead) {
    const std::size_t n = std::min(kFramesPerRead, samples.size() - at);
    (*stream)->feed(std::span<const std::int16_t>(samples.data() + at, n));
  }
  (*stream)->finish();
  return (*stream)->transcript();
}

class Recogniser : public ::testing::Test {
 protected:
  velmoria::testing::TempDir dir;
  void SetUp() override {
    for (std::size_t i = 0; i < kSentences.size(); ++i)
      ASSERT_TRUE(velmoria::testing::make_clip(dir.path(), "s" + std::to_string(i), kSentences[i]));
  }
};

TEST_F(Recogniser, UnderAGrammarEachSentenceComesBackExactly) {
  const auto grammar = dir.path() / "dictation.gram";
  std::ofstream(grammar) << "#JSGF V1.0;\ngrammar dictation;\npublic <sentence> = pick up the milk | call my sister "
                            "tomorrow | water the garden;\n";
  auto recognizer = sphinx_recognizer({std::filesystem::path(kPackagedModelFolder), grammar});
  ASSERT_TRUE(recognizer->probe().has_value());
  for (std::size_t i = 0; i < kSentences.size(); ++i)
    EXPECT_EQ(decode(*recognizer, velmoria::testing::clip_samples(dir.path() / ("s" + std::to_string(i) + ".raw"))),
              kSentences[i]);
}

TEST_F(Recogniser, ThePackagedModelHearsSomething) {
  auto recognizer = sphinx_recognizer({std::filesystem::path(kPackagedModelFolder), std::nullopt});
  ASSERT_TRUE(recognizer->probe().has_value());
  EXPECT_FALSE(decode(*recognizer, velmoria::testing::clip_samples(dir.path() / "s0.raw")).empty());
  // Silence alone is no words.
  EXPECT_EQ(decode(*recognizer, std::vector<std::int16_t>(kSampleRate, 0)), "");
}

TEST(RecogniserModel, AMissingOrBrokenModelDoesNotLoad) {
  velmoria::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "en-us");
  std::ofstream(dir.path() / "cmudict-en-us.dict") << "hello HH AH L OW\n";
  std::ofstream(dir.path() / "en-us.lm.bin") << "not a language model";
  struct Case {
    std::filesystem::path folder;
    std::string message_part;
  };
  for (const auto& c : std::vector<Case>{{dir.path() / "absent", "no acoustic model"}, {dir.path(), "did not load"}}) {
    auto recognizer = sphinx_recognizer({c.folder, std::nullopt});
    auto probed = recognizer->probe();
    ASSERT_FALSE(probed.has_value()) << c.folder;
    EXPECT_NE(probed.error().find(c.message_part), std::string::npos) << probed.error();
    EXPECT_FALSE(recognizer->open_stream().has_value());
  }
}

TEST(RecogniserModel, TheFolderComesFromTheContext) {
  auto env = std::make_shared<MapEnvironment>();
  const Context context(env, std::make_shared<FakeClock>());
  EXPECT_EQ(model_from_context(context).folder, std::filesystem::path(kPackagedModelFolder));
  env->set(std::string(kModelFolderVariable), "  ");
  EXPECT_EQ(model_from_context(context).folder, std::filesystem::path(kPackagedModelFolder));
  env->set(std::string(kModelFolderVariable), "/opt/model");
  EXPECT_EQ(model_from_context(context).folder, std::filesystem::path("/opt/model"));
}

}  // namespace
}  // namespace velmoria::platform::speech
