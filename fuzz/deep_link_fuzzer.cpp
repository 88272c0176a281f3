// Delivers arbitrary links to the deep-link router, as the desktop would hand them over. The input
// is split at line feeds into the links of one delivery; its first byte says whether each link
// gets the application's scheme in front (to reach the deeper forms quickly) and which ledger
// claims a sign-in error callback. Whatever arrives: every event and every recorded row is one
// JSON document the interface and the audit log can write, a decoded text is valid UTF-8, and
// the exact callback reader only answers values of its own alphabet.
#include <atomic>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "app/deep_link.h"
#include "commands/app/pending_nav.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

struct CheckingSink final : EventSink {
  void emit(std::string_view event, const Json& payload) override {
    check(!event.empty(), "an event without a name");
    check(dump_json(payload).has_value(), "an event payload cannot be written as JSON");
  }
};

std::atomic<int> g_holder{0};

struct World {
  Pools pools{1, 1};
  AppHandle app{Context::process(), pools, std::make_shared<CheckingSink>()};
  DeepLinkServices services;
  World() {
    app.manage(std::make_shared<commands::PendingDeepLinkNav>());
    services.complete_sign_in = [](AppHandle&, std::string code, std::string state) {
      check(!code.empty() && !state.empty(), "a sign-in callback without its code or state");
    };
    services.github_handback = [](AppHandle&, std::string, std::string, std::string) {};
    services.google_handback = [](AppHandle&, std::string, std::string) {};
    services.take_pending_sign_in = [](std::string_view) {
      return static_cast<PendingSignInHolder>(g_holder.load() % 7);
    };
    services.record = [](std::string_view kind, const Json& row) {
      check(kind == "deep_link_dispatch", "a row of another kind");
      check(dump_json(row).has_value(), "a recorded row cannot be written as JSON");
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const bool with_scheme = data[0] & 1;
  g_holder.store(data[0] >> 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> links;
  while (!rest.empty() && links.size() < 16) {
    auto end = rest.find('\n');
    std::string link = with_scheme ? "velmoria-studio://" : "";
    link += rest.substr(0, end);
    links.push_back(std::move(link));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  route_deep_links(world.app, world.services, links);
  // The router hands work to the blocking pool (one thread, jobs in order): wait for it, so that
  // each input's work ends with the input and a failure points at the input that caused it.
  std::promise<void> drained;
  world.pools.blocking.post([&] { drained.set_value(); });
  drained.get_future().wait();

  for (const auto& link : links) {
    check(text::is_valid_utf8(percent_decode(link)), "a decoded text is not valid UTF-8");
    auto question = link.find('?');
    std::string_view query = question == std::string::npos ? std::string_view() : std::string_view(link).substr(question + 1);
    for (std::string_view key : {"code", "state", "error", "tenant"}) {
      if (auto value = query_value(query, key)) {
        check(!value->empty() && value->find('&') == std::string_view::npos, "a query value runs over its segment");
      }
    }
    static constexpr std::string_view kKeys[] = {"google_claim", "tenant"};
    if (auto values = exact_callback_query(link, kKeys)) {
      check(values->size() == 2, "the exact reader answered the wrong number of values");
      for (const auto& v : *values)
        for (char c : v)
          check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_',
                "an exact callback value outside its alphabet");
    }
  }
  return 0;
}
