// The copy of the member's git settings a jail start makes: a usual ~/.gitconfig (4 KiB of
// aliases, a name, git-lfs's filter) and the largest one read (1 MiB), filtered under the
// installed git's keys (asked before the timing starts).
#include <benchmark/benchmark.h>

#include <string>

#include "shell/sandbox/git_config_filter.h"
#include "shell/sandbox/installed_git_keys.h"

namespace {

std::string settings_of(std::size_t bytes) {
  std::string block = "[user]\n\tname = Ada\n\temail = ada@example.com\n[alias]\n";
  for (int i = 0; i < 60; ++i)
    block += "\ta" + std::to_string(i) + " = log --graph --pretty=format:'%h %s' --author=ada@example.com\n";
  block += "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n";
  std::string text;
  while (text.size() + block.size() <= bytes) text += block;
  return text.empty() ? block : text;
}

void BM_FilteredGitConfig(benchmark::State& state) {
  const auto& keys = velmoria::shell::installed_git_keys();
  const std::string text = settings_of(static_cast<std::size_t>(state.range(0)));
  benchmark::DoNotOptimize(velmoria::shell::filtered_git_config(text, keys));  // the redactor's rules compiled
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::shell::filtered_git_config(text, keys));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_FilteredGitConfig)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
