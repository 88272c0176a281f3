// The three questions put to the member's Claude Code over its control channel before their
// message goes out, and the rules that judge each answer: the session must run on a personal
// Claude subscription, be billed to nothing else, carry no organisation's managed settings and go
// straight to the vendor's endpoint. Pure functions of one output line.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmoria::agent::engines::claude {

inline constexpr std::string_view kNotConfirmed =
    "Studio could not confirm this session would use your Claude subscription, so it did not start. Check your Max "
    "account in Connect, under Claude subscription accounts, then send this again.";
inline constexpr std::string_view kNotSignedIn =
    "Your Claude Code is not signed in. Sign in to your Claude Max account in Connect, under Claude subscription "
    "accounts, then send this again.";
inline constexpr std::string_view kBilledElsewhere =
    "This session would be billed to an API key or another provider instead of your Claude subscription, so Studio "
    "stopped it. Sign in with your Max account in Connect, under Claude subscription accounts.";
inline constexpr std::string_view kNotPersonal =
    "Studio could not confirm this is a personal Claude Pro or Max login on a computer no organization manages. "
    "Claude Code loads an organization's settings while it starts, so Studio can't confirm before sending where this "
    "session would go. Sign in with a personal Pro or Max account in Connect, under Claude subscription accounts.";
inline constexpr std::string_view kSettingsUnreadable =
    "Claude Code could not read one of its settings files, so Studio could not confirm where this session would go "
    "and did not send it anything. Run claude in Terminal to see which file, fix it, then send this again.";
inline constexpr std::string_view kOtherEndpoint =
    "This computer's Claude Code is set to send its work to a server other than Anthropic's, so Studio stopped this "
    "session before sending it anything. Studio runs your own Claude Code only on your Claude subscription, straight "
    "to Anthropic.";

// The vendor's own API origin the endpoint rule accepts (with or without one trailing slash).
inline constexpr std::string_view kVendorApiOrigin = "https://api.anthropic.com";

struct ControlAnswer {
  enum class Kind { not_an_answer, accepted, refused };
  Kind kind = Kind::not_an_answer;
  std::string sentence;  // the refusal's sentence

  static ControlAnswer none() { return {}; }
  static ControlAnswer accept() { return {Kind::accepted, {}}; }
  static ControlAnswer refuse(std::string_view sentence) { return {Kind::refused, std::string(sentence)}; }
  bool operator==(const ControlAnswer&) const = default;
};

ControlAnswer route_answer(std::string_view line);
ControlAnswer plan_answer(std::string_view line);
ControlAnswer endpoint_answer(std::string_view line, std::string_view vendor_origin = kVendorApiOrigin);

// The control sequence, in the order it is sent.
struct ControlCheck {
  std::string_view request_id;
  std::string_view request_line;  // written followed by one newline
  ControlAnswer (*rule)(std::string_view line);
};
extern const std::array<ControlCheck, 3> kControlChecks;

}  // namespace velmoria::agent::engines::claude
