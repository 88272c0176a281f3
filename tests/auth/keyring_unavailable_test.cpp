// The Secret Service backend when libsecret or GLib cannot be loaded: every call answers as a
// keyring that cannot be reached does (NoService), in the sentence that names the library and how
// to mend it, never stopping the process, and what reads the keyring takes it as no keyring on
// this system.
#include <gtest/gtest.h>

#include "audit/head_seal.h"
#include "auth/keyring_libsecret.h"
#include "auth/keyring_token_store.h"
#include "runtime/runtime_error.h"
#include "auth/services.h"
#include "core/channel.h"
#include "platform/glib_stack.h"
#include "auth/workos_error.h"

namespace velmoria::auth {
namespace {

using platform::GLibStack;
using platform::GLibStackFiles;

// The load runs once, in the static's initialiser, and later calls hand back the same object by
// reference. The sentence a test compares against is therefore the one the store meets. It is a
// plain function because both LibsecretStore and the case tables take its address.
const Expected<GLibStack, std::string>& no_libsecret() {
  static const auto loaded = platform::load_glib_stack_for_callers({.secret = "libvelmoria-no-such-library.so.0"});
  return loaded;
}

// Puts zlib in GLib's place: a real library that lacks GLib's functions. This covers a load that
// fails on what the file contains, where the case above fails on the file's name.
const Expected<GLibStack, std::string>& zlib_for_glib() {
  static const auto loaded = platform::load_glib_stack_for_callers({.glib = "libz.so.1"});
  return loaded;
}

// The words NoService has when no library sentence comes with it. The first test checks that they
// survive beside the longer sentence.
constexpr std::string_view kUnreachable =
    "Secret Service error: ServiceUnknown — no Secret Service available on the session bus";

TEST(KeyringWithoutItsLibraries, EveryOperationAnswersAsAKeyringThatCannotBeReached) {
  channel::reset_for_tests();
  struct Case {
    const char* name;
    const Expected<GLibStack, std::string>& (*libraries)();
    const char* file;  // the one the sentence names
    // Only the start and the end of the sentence are compared, since the loader's own reason
    // stands between them in brackets and differs from system to system.
    const char* mend;
  } cases[] = {{"libsecret missing", &no_libsecret, "libvelmoria-no-such-library.so.0",
                "Reinstall the package that installs libvelmoria-no-such-library.so.0"},
               {"GLib lacking its functions", &zlib_for_glib, "libz.so.1",
                "Reinstall the zlib1g package (sudo apt-get install --reinstall zlib1g)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stop the test here on a successful load, because error() may only be read when no value
    // is held.
    ASSERT_FALSE(c.libraries());
    const std::string& sentence = c.libraries().error();
    EXPECT_TRUE(sentence.starts_with(std::string(c.file) + " could not be loaded (")) << sentence;
    EXPECT_TRUE(sentence.ends_with(std::string(c.mend) + ", then start Velmoria Studio again.")) << sentence;
    // The expected error is built from the loader's own sentence, so read, write and erase are
    // each held to the same code and the same cause.
    const BackendError unavailable{BackendCode::NoService, sentence};
    auto store = std::make_shared<LibsecretStore>(c.libraries);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the failure is kept, not a first-call accident
      auto read = store->read("velmoria-studio.dev", "acme");
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), unavailable);
      auto written = store->write("velmoria-studio.dev", "acme", "bearer");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), unavailable);
      auto erased = store->erase("velmoria-studio.dev", "acme");
      ASSERT_FALSE(erased);
      EXPECT_EQ(erased.error(), unavailable);
    }
    // The same store seen through Keyring: display() must be the bare sentence, with no prefix
    // such as the "Secret Service error:" that a plain NoService carries.
    Keyring ring(store);
    auto got = ring.get(kBearerService, "acme");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), sentence);
    EXPECT_EQ(BackendError::of(BackendCode::NoService).display(), kUnreachable) << "a keyring that does not answer keeps its words";
    auto healed = ring.get_disposable(DisposableKind::TeamSession, "acme");
    ASSERT_FALSE(healed) << "an unreachable keyring must not read as an empty one";
    EXPECT_EQ(healed.error().code, BackendCode::NoService);
  }
}

TEST(KeyringWithoutItsLibraries, TheAuditKeyReadsAsNoKeyringOnThisSystem) {
  // The sign-in services are shared by the whole process, so the test keeps what was installed in
  // order to put it back.
  auto previous = sign_in_services();
  install_sign_in_services(SignInServices{nullptr, std::make_shared<LibsecretStore>(&no_libsecret), nullptr, nullptr});
  auto key = audit::read_head_key();
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // broken store installed for the tests that follow.
  if (previous) install_sign_in_services(*previous);
  else install_sign_in_services(SignInServices{});
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().no_keyring);
  EXPECT_EQ(key.error().message, no_libsecret().error());
}

// A desk that reads its bearer tells the member, in the keyring's words, what they can do; any
// other failure of the keychain keeps its fixed sentence.
TEST(KeyringWithoutItsLibraries, ABearerThatCannotBeReadIsTheKeyringsOneSentence) {
  auto previous = sign_in_services();
  const std::string unavailable(runtime::kKeyringUnavailable);
  struct Case {
    const char* what;
    std::shared_ptr<SecretStore> store;
    // The sentence a member should see, whichever of the two routes below reads the bearer.
    std::string shown;
  };
  // The contrast case: this store is there but fails with NeedsUnlock, so it must get the fixed
  // sentence and not the one about an unavailable keyring.
  auto locked = std::make_shared<MemorySecretStore>();
  locked->fail_everything(BackendCode::NeedsUnlock);
  const Case cases[] = {
      {"libsecret missing", std::make_shared<LibsecretStore>(&no_libsecret), unavailable},
      {"GLib lacking its functions", std::make_shared<LibsecretStore>(&zlib_for_glib), unavailable},
      {"a locked keyring", locked, "keychain access failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install_sign_in_services(SignInServices{nullptr, c.store, nullptr, nullptr});
    // The bearer is read twice by different routes, first through the keyring and then through the
    // token store, whose error is wrapped in a RuntimeError. Both must end in the same words.
    auto token = get_token(keyring(), "acme");
    ASSERT_FALSE(token);
    EXPECT_EQ(shown_keychain_failure(token.error()), c.shown);
    auto read = keyring_token_store()->get("acme");
    ASSERT_FALSE(read);
    const runtime::RuntimeError error(runtime::RuntimeError::Keychain{read.error()});
    EXPECT_EQ(error.display(), c.shown);
    if (c.shown == unavailable) {
      // On its way to the interface the sentence gains the scope_bearer_unreadable code in front
      // but is otherwise unchanged.
      EXPECT_EQ(runtime::to_ipc_error(error).display(), "runtime error: scope_bearer_unreadable: " + unavailable);
    }
    // Independent of the case: a NoService error with no library sentence also becomes the
    // unavailable sentence once it is a WorkOsError.
    EXPECT_EQ(WorkOsError::keychain(BackendError::of(BackendCode::NoService)).display(), unavailable);
  }
  if (previous) install_sign_in_services(*previous);
  else install_sign_in_services(SignInServices{});
}

}  // namespace
}  // namespace velmoria::auth
