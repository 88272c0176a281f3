// A whole back end as the interface drives it, for the benchmarks that time a command end to end:
// a fresh home whose runtime is a stand-in, an in-memory keyring holding the workspace's bearer,
// and commands sent through the real dispatcher and waited for.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "app/backend.h"
#include "core/json.h"

namespace velmoria::bench {

// Events go nowhere: a benchmark reads replies only.
class DropEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// A back end on `context` with a recording opener (no browser opens), an in-memory keyring and
// its events dropped; the caller shuts it down.
std::unique_ptr<Backend> make_backend(const Context& context);

// Sends one command as the interface does and waits for its reply.
Reply dispatch_and_wait(Backend& backend, std::string name, Json args);

struct BackendSite {
  std::string runtime_url;  // VELMORIA_RUNTIME_URL of the back end
  std::string tenant;       // the workspace whose bearer the keyring holds
  std::string bearer;
  std::string home_name;    // the temporary home's name prefix
};

// Builds the back end in a fresh home, stores the bearer and runs `body`; a bearer the keyring
// refuses skips the benchmark instead. The back end is shut down and the application log put back
// on a bare context afterwards, so the next benchmark starts from nothing of this one.
void with_backend(benchmark::State& state, const BackendSite& site,
                  const std::function<void(Backend&, const Context&)>& body);

// Checks one reply inside the timed loop: an error text, or empty when it is as expected.
using CommandCheck = std::function<std::string(const Reply&)>;

// The benchmark loop: every iteration dispatches `name` with `args`; a refused reply (or one
// `check` finds wrong) stops the benchmark with its text.
void command_loop(benchmark::State& state, Backend& backend, const std::string& name, const Json& args,
                  const CommandCheck& check = {});

// with_backend and command_loop together: the common shape of a desk read's benchmark.
void run_command(benchmark::State& state, const BackendSite& site, const std::string& name, const Json& args,
                 const CommandCheck& check = {});

// A parsed body's check: an error text, or empty when it holds what was seeded.
using ParsedCheck = std::function<std::string(const Json&)>;

// A desk read beside its floor, alternated call by call (run_paired): the command dispatched as the
// interface sends it, and a bare GET of `url` with the bearer followed by one JSON parse of the body
// into a tree (runtime::parse_wire_json).
// Before the loop one reply of the command and one of the GET are held to `check` (the command's
// as its answer's JSON, the GET's as its body), so both sides are known to read the whole list.
void run_desk_read_over_get_and_parse(benchmark::State& state, const BackendSite& site, const std::string& name,
                                      const Json& args, const std::string& url, const ParsedCheck& check_answer,
                                      const ParsedCheck& check_body);

}  // namespace velmoria::bench
