// What the ship commands answer: the same snake_case keys towards the interface, every key always
// written, an absent optional value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/record.h"

namespace velmoria::ship {

// Holds the answers of the ship commands as plain values that the flow fills and the interface
// reads. Each struct lists its members a second time in fields(), which pairs every key with its
// member, so a new member needs an entry there as well, while the defaulted equality picks it up
// unaided. The defaults of the status are themselves an answer: is_repo false and the rest null is
// what a folder outside a repository gets.
struct ShipStatus {
  bool is_repo = false;
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;
  std::optional<std::string> repo_root;
  // Zero and null differ: 0 means git counted and found none, null that there was no usable count.
  std::optional<std::uint32_t> ahead;
  std::optional<std::uint32_t> behind;

  VELMORIA_RECORD(ShipStatus, " What the member's repository looks like now; read-only.")
  static constexpr auto fields() {
    return std::tuple{
        field("is_repo", &ShipStatus::is_repo),
        field("branch", &ShipStatus::branch, " The current branch; null on a detached HEAD or when git fails."),
        field("remote_url", &ShipStatus::remote_url,
              " The push destinations of origin, user information masked, joined with \", \"."),
        field("repo_root", &ShipStatus::repo_root, " The top of the work tree git commits to."),
        field("ahead", &ShipStatus::ahead, " Commits on this branch not on its upstream; null without an upstream."),
        field("behind", &ShipStatus::behind, " Commits on the upstream not on this branch; null without an upstream.")};
  }
  bool operator==(const ShipStatus&) const = default;
};

struct ShipCommit {
  // The trimmed name the commit was asked for, not one read back from git.
  std::string branch;
  std::string sha;

  VELMORIA_RECORD(ShipCommit, " A branch and a commit that exist only on this machine.")
  static constexpr auto fields() {
    return std::tuple{field("branch", &ShipCommit::branch),
                      field("sha", &ShipCommit::sha, " The abbreviated hash of the commit just written.")};
  }
  bool operator==(const ShipCommit&) const = default;
};

struct ShipPublish {
  std::string branch;
  // Starts true because ship_publish_in builds this record only after git push has succeeded; a
  // failed push is answered as an error.
  bool pushed = true;
  std::optional<std::string> pr_url;
  // Set independently of pr_url, so both links can be present.
  std::optional<std::string> compare_url;
  std::optional<std::string> note;

  VELMORIA_RECORD(ShipPublish, " The outbound half: the branch pushed and the pull request, or the link to open it.")
  static constexpr auto fields() {
    return std::tuple{field("branch", &ShipPublish::branch),
                      field("pushed", &ShipPublish::pushed),
                      field("pr_url", &ShipPublish::pr_url),
                      field("compare_url", &ShipPublish::compare_url),
                      field("note", &ShipPublish::note, " Only when opening the pull request degraded, for the member.")};
  }
  bool operator==(const ShipPublish&) const = default;
};

}  // namespace velmoria::ship
