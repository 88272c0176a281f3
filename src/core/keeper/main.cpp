// velmoria-keeper: runs one program as the subreaper of everything it starts, for the process
// that started it (core/kept_spawn.cpp). A program of its own rather than a fork of the caller:
// the caller may be large, and a fork copies its whole address space's tables, where starting a
// small program costs the same whatever the caller's size.
//   velmoria-keeper <parent pid> <own|session|ours> <cwd or -> <in> <out> <err> <extra> <second>
//                   <report> <program> <argv 0> <argv 1> ...
// Descriptors are numbers (-1: none). The environment is the program's.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/keeper_life.h"

extern char** environ;

namespace {

bool number(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kFixed = 10;
  if (argc < kFixed + 2) return 127;
  long values[7];
  const int at[7] = {1, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 7; ++i)
    if (!number(argv[at[i]], values[i])) return 127;
  velmoria::keeper::KeeperPlan plan;
  plan.parent = static_cast<pid_t>(values[0]);
  plan.own_group = std::strcmp(argv[2], "own") == 0;
  plan.new_session = std::strcmp(argv[2], "session") == 0;
  plan.cwd = std::strcmp(argv[3], "-") == 0 ? nullptr : argv[3];
  plan.in = static_cast<int>(values[1]);
  plan.out = static_cast<int>(values[2]);
  plan.err = static_cast<int>(values[3]);
  plan.extra = static_cast<int>(values[4]);
  plan.second_extra = static_cast<int>(values[5]);
  plan.report = static_cast<int>(values[6]);
  plan.program = argv[kFixed];
  plan.argv = argv + kFixed + 1;
  plan.envp = environ;
  // Started with every signal blocked; kept so, as keep() expects.
  velmoria::keeper::keep(plan);
}
