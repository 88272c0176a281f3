// The Granola checks against a double of the meeting-notes desk and tool host that plays the
// member's sign-in, the link and the registered servers as a run goes on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "agent/runs/granola_checks.h"

namespace velmoria::agent {
namespace {

// Stands in for the desk and tool host with plain public fields, so a test can change the sign-in,
// link or server between building the checks and calling them. The name "granola" leads through
// servers to an account, and that account is then looked up in connected and account_owner. The
// first test makes one change per case and compares the results before and after a call; the
// second repeats a healthy check, then forces a failure.
class FakeGranola final : public GranolaAccess {
 public:
  std::string principal = "user-a";
  // The defaults agree with each other: "granola" gives "acct-1", which is connected and owned by
  // "user-a", the current principal. A case therefore breaks just what it changes.
  std::map<std::string, std::string> servers = {{"granola", "acct-1"}};  // name -> linked account
  std::set<std::string> connected = {"acct-1"};
  std::map<std::string, std::string> account_owner = {{"acct-1", "user-a"}};
  bool store_readable = true;
  bool refresh_works = true;
  std::vector<std::string> restored;

  std::mutex& operations() override { return operations_; }
  Expected<GranolaOwner, std::string> owner_now(std::string_view tenant_id) override {
    // The check must hold the operations lock while it works.
    if (operations_.try_lock()) {
      operations_.unlock();
      return std::unexpected(std::string("called without the operations lock"));
    }
    return GranolaOwner{std::string(tenant_id), principal};
  }
  Expected<std::string, std::string> server_account(std::string_view name, const GranolaOwner&) override {
    auto it = servers.find(std::string(name));
    if (it == servers.end()) return std::unexpected(std::string("not registered"));
    return it->second;
  }
  Expected<bool, std::string> account_connected(std::string_view account) override {
    if (!store_readable) return std::unexpected(std::string("store unreadable"));
    return connected.contains(std::string(account));
  }
  Expected<void, std::string> restore_account(std::string_view account) override {
    // The extra detail in this error lets the exact comparison in the first test catch any of it
    // leaking into the returned sentence.
    if (!refresh_works) return std::unexpected(std::string("refresh failed: secret detail"));
    // Recorded only on success and with repeats kept, so a refused refresh counts as 0 and two
    // good ones as 2.
    restored.emplace_back(account);
    return {};
  }
  Expected<void, std::string> check_owner(std::string_view account, const GranolaOwner& owner) override {
    // An unknown account gets an empty owner from operator[], which matches no non-empty
    // principal.
    if (account_owner[std::string(account)] != owner.principal) return std::unexpected(std::string("other owner"));
    return {};
  }
  Expected<std::string, std::string> principal_now(std::string_view) override { return principal; }

 private:
  std::mutex operations_;
};

TEST(GranolaChecks, EachChangeDuringARunStopsTheNextCallWithTheOneSentence) {
  struct Case {
    const char* name;
    std::function<void(FakeGranola&)> change;  // what happens while the run goes on
    bool before_passes;
    // False only for the changed principal; the other faults are expected to stop before_call
    // alone.
    bool after_passes;
    std::size_t restores;  // the account is restored only once the link is known good
  };
  const Case cases[] = {
      {"same principal and a healthy link", [](FakeGranola&) {}, true, true, 1},
      {"the member signed in as another principal",
       [](FakeGranola& g) {
         g.principal = "user-b";
         // The account's owner moves too, so check_owner still agrees and the refusal must come
         // from "user-b" differing from the "user-a" given to the checks.
         g.account_owner["acct-1"] = "user-b";
       },
       false, false, 1},
      {"the Granola link was removed", [](FakeGranola& g) { g.connected.clear(); }, false, true, 0},
      {"the tool server was stopped and unregistered", [](FakeGranola& g) { g.servers.clear(); }, false, true, 0},
      {"the connections store cannot be read", [](FakeGranola& g) { g.store_readable = false; }, false, true, 0},
      {"the account cannot be restored", [](FakeGranola& g) { g.refresh_works = false; }, false, true, 0},
      {"the account now belongs to someone else", [](FakeGranola& g) { g.account_owner["acct-1"] = "user-c"; }, false,
       true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes stay in the fake, so each case needs a fresh one.
    auto granola = std::make_shared<FakeGranola>();
    GranolaChecks checks(granola, "tenant-1", "user-a");
    // Applied after construction, so the checks meet the change as something that happened
    // mid-run.
    c.change(*granola);
    auto before = checks.before_call("granola");
    auto after = checks.after_call();
    EXPECT_EQ(before, c.before_passes ? std::nullopt : std::optional<std::string>("Granola access needs to be checked again."));
    EXPECT_EQ(after, c.after_passes ? std::nullopt : std::optional<std::string>("Granola access needs to be checked again."));
    // Read after both calls, so a restore made by after_call would also raise the count.
    EXPECT_EQ(granola->restored.size(), c.restores);
  }
}

TEST(GranolaChecks, AHealthyCheckRestoresTheLinkedAccountAndReleasesTheLock) {
  auto granola = std::make_shared<FakeGranola>();
  GranolaChecks checks(granola, "tenant-1", "user-a");
  EXPECT_EQ(checks.before_call("granola"), std::nullopt);
  EXPECT_EQ(checks.before_call("granola"), std::nullopt);
  // Two entries show that the second call restores again and does not rely on the first.
  EXPECT_EQ(granola->restored, (std::vector<std::string>{"acct-1", "acct-1"}));
  EXPECT_TRUE(granola->operations().try_lock());
  // The try_lock above took the mutex, so it must be given back before the next before_call.
  granola->operations().unlock();
  granola->servers.clear();
  EXPECT_TRUE(checks.before_call("granola"));
  EXPECT_TRUE(granola->operations().try_lock());  // released on the failing path too
  granola->operations().unlock();
}

}  // namespace
}  // namespace velmoria::agent
