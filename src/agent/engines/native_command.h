// A prepared start of a member's program: its path, arguments, working folder and whole
// environment. The engines build it from the application's environment with their changes; the
// drivers set the streams and the process group.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "router_invoke/account_descriptors.h"

namespace velmoria::agent::engines {

struct NativeCommand {
  std::string program;             // full path
  std::vector<std::string> args;   // after the program
  std::filesystem::path cwd;
  std::vector<std::string> env;    // "NAME=value", exactly what the program gets

  std::optional<std::string> var(std::string_view name) const;
  void set_var(std::string_view name, std::string_view value);
  void remove_var(std::string_view name);
};

// The login a member's program runs under.
struct Login {
  struct Ambient {};                 // the environment as the application leaves it
  struct Default {};                 // the program's standard folder, inherited overrides removed
  struct Slot {
    std::filesystem::path folder;    // a linked account's own configuration folder
  };
  std::variant<Ambient, Default, Slot> form;

  static Login ambient() { return {Ambient{}}; }
  static Login standard() { return {Default{}}; }
  static Login slot(std::filesystem::path folder) { return {Slot{std::move(folder)}}; }

  // Applies the login to the command's environment with the provider's variables.
  void select(NativeCommand& command, const accounts::ProviderDescriptor& provider) const;
};

}  // namespace velmoria::agent::engines
