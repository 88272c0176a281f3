// The offline recogniser on spoken clips: under a grammar this test writes, each sentence comes
// back exactly; with the packaged language model only that something was heard (its wording is
// the model's). Fed in capture-sized blocks, as the decoding thread feeds it.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <set>
#include <thread>

#include "commands/voice/voice_session.h"
#include "platform/speech.h"
#include "support/speech_doubles.h"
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

// The three sentences as a grammar in `folder`.
std::filesystem::path write_grammar(const std::filesystem::path& folder) {
  const auto grammar = folder / "dictation.gram";
  std::ofstream(grammar) << "#JSGF V1.0;\ngrammar dictation;\npublic <sentence> = pick up the milk | call my sister "
                            "tomorrow | water the garden;\n";
  return grammar;
}

class Recogniser : public ::testing::Test {
 protected:
  velmoria::testing::TempDir dir;
  void SetUp() override {
    for (std::size_t i = 0; i < kSentences.size(); ++i)
      ASSERT_TRUE(velmoria::testing::make_clip(dir.path(), "s" + std::to_string(i), kSentences[i]));
  }
  std::vector<std::int16_t> clip(std::size_t i) {
    return velmoria::testing::clip_samples(dir.path() / ("s" + std::to_string(i) + ".raw"));
  }
};

TEST_F(Recogniser, UnderAGrammarEachSentenceComesBackExactly) {
  const auto grammar = write_grammar(dir.path());
  auto recognizer = sphinx_recognizer({std::filesystem::path(kPackagedModelFolder), grammar});
  ASSERT_TRUE(recognizer->probe().has_value());
  for (std::size_t i = 0; i < kSentences.size(); ++i)
    EXPECT_EQ(decode(*recognizer, clip(i)), kSentences[i]);
}

// A model of its own in `folder`: the packaged acoustic model, a dictionary of the grammar's words
// alone and the grammar. It loads in a fraction of the packaged model's time, so a test can make
// many fresh loads race.
SphinxModel small_model(const std::filesystem::path& folder) {
  const std::filesystem::path packaged(kPackagedModelFolder);
  static const std::string entries = [&] {
    const std::set<std::string> words = {"pick", "up", "the", "milk", "call", "my", "sister", "tomorrow", "water", "garden"};
    std::ifstream full(packaged / "cmudict-en-us.dict");
    std::string out;
    for (std::string line; std::getline(full, line);)
      if (words.contains(line.substr(0, line.find(' ')))) out += line + '\n';
    return out;
  }();
  std::filesystem::create_directory_symlink(packaged / "en-us", folder / "en-us");
  std::ofstream(folder / "cmudict-en-us.dict") << entries;
  return {folder, write_grammar(folder)};
}

// Eight verdicts at once, as the interface asks, each on a recogniser of its own as each session
// has: the library's setup touches process-wide state, its log file among it, and loads racing
// each other freed it twice. Every round is a model not loaded before, so every round's loads race.
TEST(RecogniserUnderLoad, EightProbesAtOnceOfAFreshModel) {
  for (int round = 0; round < 60; ++round) {
    velmoria::testing::TempDir folder;
    const SphinxModel model = small_model(folder.path());
    std::vector<std::unique_ptr<SpeechRecognizer>> recognizers;
    for (int i = 0; i < 8; ++i) recognizers.push_back(sphinx_recognizer(model));
    std::vector<int> probed(8, -1);
    std::latch together(8);
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < 8; ++i)
      calls.emplace_back([&, i] {
        together.arrive_and_wait();
        probed[i] = recognizers[i]->probe().has_value();
      });
    for (auto& call : calls) call.join();
    ASSERT_EQ(probed, std::vector<int>(8, 1)) << "round " << round;
  }
}

// Eight recordings decoding at once, each on a decoder state of its own.
TEST_F(Recogniser, EightStreamsAtOnceEachHearTheirOwnSentence) {
  velmoria::testing::TempDir folder;
  auto recognizer = sphinx_recognizer(small_model(folder.path()));
  std::vector<std::string> heard(8);
  std::latch together(8);
  std::vector<std::thread> calls;
  for (std::size_t i = 0; i < 8; ++i)
    calls.emplace_back([&, i] {
      const auto samples = clip(i % kSentences.size());
      together.arrive_and_wait();
      heard[i] = decode(*recognizer, samples);
    });
  for (auto& call : calls) call.join();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(heard[i], kSentences[i % kSentences.size()]) << i;
}

// The session's verdicts and starts at once over the real recogniser; the microphone is a double.
// The replaced recordings end mid-utterance, which the library must be told.
TEST_F(Recogniser, ASessionTakesEightVerdictsAndStartsAtOnce) {
  velmoria::testing::TempDir folder;
  auto counts = std::make_shared<velmoria::testing::SpeechCounts>();
  commands::voice::VoiceSession session(commands::voice::VoicePlatform{
      std::shared_ptr<SpeechRecognizer>(sphinx_recognizer(small_model(folder.path()))),
      std::make_shared<velmoria::testing::ScriptedInput>(counts), [] { return true; }});
  std::vector<int> answered(8, -1);
  std::latch together(8);
  std::vector<std::thread> calls;
  for (std::size_t i = 0; i < 8; ++i)
    calls.emplace_back([&, i] {
      together.arrive_and_wait();
      answered[i] = i % 2 == 0 ? session.availability().available : session.start().has_value();
    });
  for (auto& call : calls) call.join();
  EXPECT_EQ(answered, std::vector<int>(8, 1));
  EXPECT_EQ(counts->captures_open.load(), 1);
  auto text = session.stop();
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_EQ(text->text, "");
  EXPECT_EQ(counts->captures_open.load(), 0);
}

// The model is loaded once: a probe and a recording after its files are gone still work.
TEST(RecogniserModel, LoadsOnceAndKeepsTheLoadedModel) {
  velmoria::testing::TempDir dir;
  const auto folder = dir.path() / "model";
  std::filesystem::create_directory(folder);
  const SphinxModel model = small_model(folder);
  ASSERT_TRUE(sphinx_recognizer(model)->probe().has_value());
  std::filesystem::remove_all(folder);
  auto again = sphinx_recognizer(model);
  EXPECT_TRUE(again->probe().has_value());
  auto stream = again->open_stream();
  ASSERT_TRUE(stream.has_value()) << stream.error();
  (*stream)->feed(std::vector<std::int16_t>(kFramesPerRead, 0));
  (*stream)->finish();
  EXPECT_EQ((*stream)->transcript(), "");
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
