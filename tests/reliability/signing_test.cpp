// Settings read from the environment, Ed25519 signatures in the minisign format, and the signed
// manifest that stands for an install folder's code signature.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/text/base64.h"
#include "reliability/bundle_manifest.h"
#include "reliability/env_number.h"
#include "reliability/signing.h"
#include "support/temp_dir.h"

namespace velmoria::reliability {
namespace {
namespace fs = std::filesystem;
using velmoria::testing::TempDir;

// Each row pairs the raw text of X with the value expected when the default is 7.
// 18446744073709551616 is 2^64, one past what 64 bits hold, so it falls back to 7, while the
// number just below it is still read. Blanks around a number are dropped, the Unicode em space and
// no-break space included, and one leading plus is accepted.
TEST(EnvNumber, UnsetEmptySignedGarbageOverflowAndZeroMeanTheDefault) {
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, 7}, {"", 7}, {"  ", 7}, {"0", 7}, {"-1", 7}, {"+", 7}, {"abc", 7}, {"12a", 7},
      {"18446744073709551616", 7}, {" 240 ", 240}, {"+240", 240}, {"18446744073709551615", 18446744073709551615ull},
      {std::string("\xff"), 7}, {"\u2003240\u00a0", 240}, {"\t+240\n", 240},
  };
  for (const auto& [value, expected] : cases) {
    auto env = std::make_shared<MapEnvironment>();
    // The unset row leaves X out of the map altogether, so it tests something else than the row
    // whose value is an empty string.
    if (value) env->set("X", *value);
    Context context(env, std::make_shared<FakeClock>());
    EXPECT_EQ(env_u64(context, "X", 7), expected) << value.value_or("<unset>");
  }
  EXPECT_EQ(megabytes_to_bytes(300), 314572800u);
  // 2^44 megabytes times 2^20 bytes is 2^64, which would wrap to 0; the result stops at the
  // largest 64-bit value instead.
  EXPECT_EQ(megabytes_to_bytes(std::uint64_t{1} << 44), UINT64_MAX);
  EXPECT_EQ(days_to_seconds(1), 86400u);
}

TEST(Signing, AMinisignSignatureVerifiesOnlyForItsMessageAndKey) {
  auto secret = generate_secret_key();
  auto other = generate_secret_key();
  std::string signature = sign_message(secret, "manifest bytes", "timestamp:1");
  auto key = read_public_key(public_key_file(secret.public_key()));
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(verify_message(*key, "manifest bytes", signature));
  // The build setting holds Base64 of the key file; the signature may come Base64-wrapped too.
  auto from_setting = read_public_key(text::base64_encode(public_key_file(secret.public_key())));
  ASSERT_TRUE(from_setting);
  EXPECT_TRUE(verify_message(*from_setting, "manifest bytes", text::base64_encode(signature)));

  EXPECT_EQ(verify_message(*key, "manifest bytez", signature).error(), "the signature does not match the signed content");
  EXPECT_EQ(verify_message(other.public_key(), "manifest bytes", signature).error(),
            "the signature was made with another key");
  // Both comments are 11 characters long, so the swap changes the trusted comment and leaves the
  // rest of the signature text as it was. That is why the error names the comment and not the
  // content.
  std::string altered = signature;
  altered.replace(altered.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_EQ(verify_message(*key, "manifest bytes", altered).error(), "the trusted comment was altered");
  EXPECT_FALSE(verify_message(*key, "manifest bytes", "untrusted comment: x\n"));
  EXPECT_FALSE(read_public_key("UFVCS0VZ"));

  auto round_trip = read_secret_key(secret_key_file(secret));
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(round_trip->seed, secret.seed);
}

TEST(BundleManifest, AFolderVerifiesOnlyWhileItHoldsExactlyWhatWasSigned) {
  TempDir temp("manifest");
  fs::path bundle = temp / "studio";
  fs::create_directories(bundle / "bin");
  std::ofstream(bundle / "bin/velmoria-studio") << "program v1";
  ::chmod((bundle / "bin/velmoria-studio").c_str(), 0755);
  fs::create_symlink("velmoria-studio", bundle / "bin/alias");
  auto secret = generate_secret_key();
  // The manifest is written once the program, its mode and the link are in place, because later
  // checks compare the folder with this state.
  ASSERT_TRUE(write_manifest(bundle, &secret, "velmoria-studio 1.0.0"));
  EXPECT_TRUE(verify_bundle(bundle, secret.public_key()));

  struct Change {
    std::string what;
    std::function<void()> apply;
    std::function<void()> undo;
    std::string status;
  };
  // The lambdas capture the folder and the key by reference and run later, in the loop. An ASSERT
  // inside one leaves just that lambda, so a failed re-signing shows up at the check after undo.
  const Change changes[] = {
      {"content", [&] { std::ofstream(bundle / "bin/velmoria-studio") << "program v2"; },
       [&] { std::ofstream(bundle / "bin/velmoria-studio") << "program v1"; }, "contents"},
      {"mode", [&] { ::chmod((bundle / "bin/velmoria-studio").c_str(), 0777); },
       [&] { ::chmod((bundle / "bin/velmoria-studio").c_str(), 0755); }, "contents"},
      {"extra file", [&] { std::ofstream(bundle / "bin/extra") << "x"; }, [&] { fs::remove(bundle / "bin/extra"); },
       "contents"},
      {"link target", [&] { fs::remove(bundle / "bin/alias"); fs::create_symlink("elsewhere", bundle / "bin/alias"); },
       [&] { fs::remove(bundle / "bin/alias"); fs::create_symlink("velmoria-studio", bundle / "bin/alias"); }, "contents"},
      {"signature", [&] { fs::remove(bundle / kManifestSignatureName); },
       [&] { ASSERT_TRUE(write_manifest(bundle, &secret, "velmoria-studio 1.0.0")); }, "signature"},
  };
  // Each change is undone and the folder verified again before the next one, so a rejection can be
  // put down to the change just applied and not to leftovers of an earlier one.
  for (const auto& change : changes) {
    change.apply();
    auto verified = verify_bundle(bundle, secret.public_key());
    // The error is read on the next line, so this check has to end the test when there is none.
    ASSERT_FALSE(verified) << change.what;
    EXPECT_EQ(verified.error().status, change.status) << change.what << ": " << verified.error().text;
    change.undo();
    EXPECT_TRUE(verify_bundle(bundle, secret.public_key())) << change.what;
  }
  EXPECT_FALSE(verify_bundle(bundle, generate_secret_key().public_key()));
}

}  // namespace
}  // namespace velmoria::reliability
