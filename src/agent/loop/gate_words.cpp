/*
 * Tests a call's JSON input by its text alone; no URL or command is parsed. One path flattens the
 * input's strings into a single lower-cased buffer and searches it for fixed substrings, and the
 * first hit becomes a block with its reason. The other path splits an argument's name into words,
 * reads the value given or its default as yes or no, and looks for the shape of an address in a
 * value. The functions share no state, so they need no order of calls.
 */
#include "agent/loop/gate_words.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/text/unicode_text.h"

namespace velmoria::agent {

namespace tripwire {

void collect_strings(const Json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
    // The line feed keeps neighbouring strings from joining into a match that neither holds:
    // "/v1/pay" and "outs" stay apart.
    out += '\n';
  } else if (value.is_array()) {
    for (const auto& item : value) collect_strings(item, out);
  } else if (value.is_object()) {
    // Key order, not insertion order, so equal inputs scan alike.
    std::vector<std::pair<std::string_view, const Json*>> members;
    // The views and pointers refer into `value`, which must stay unchanged until the recursion
    // below is done.
    for (const auto& [key, item] : value.items()) members.emplace_back(key, &item);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& member : members) collect_strings(*member.second, out);
  }
}

}  // namespace tripwire

namespace {

// Hosts and addresses of cloud instance-metadata services. The host names are written so that the
// plain English word "metadata" never matches.
constexpr std::array<std::string_view, 10> kCloudMetadata = {
    "169.254.169.254",
    "169.254.170.2",
    "100.100.100.200",
    "fd00:ec2::254",
    "metadata.google.internal",
    "metadata/computemetadata",  // the short host, as every request to it is written
    "instance-data",
    "2852039166",
    "0xa9fea9fe",
    "0251.0376.0251.0376",
};

// Entries of both lists must be lower case, because the text searched is: "eth_sendTransaction" in
// an input is found only through "eth_sendtransaction".
constexpr std::array<std::string_view, 9> kMoneyMovement = {
    "/v1/payouts",
    "/v1/transfers",
    "/v1/refunds",
    "eth_sendtransaction",
    "eth_sendrawtransaction",
    "personal_sendtransaction",
    "/0/private/addorder",
    "/api/v3/order",
    "/sapi/v1/capital/withdraw/apply",
};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool truthy_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  // Unsigned values are read as such, so one above the signed 64-bit range is not converted on the
  // way.
  if (value.is_number_integer()) return value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0;
  if (value.is_number()) return true;
  if (value.is_string()) {
    std::string_view s = value.get_ref<const std::string&>();
    const std::string lower = text::ascii_lower(text::trim_unicode_whitespace(s));
    // Compared after trimming and lower-casing, so " Off " is a no; a string outside this list,
    // such as "2", is a yes.
    for (std::string_view no : {"", "0", "no", "off", "none", "false", "never"})
      if (lower == no) return false;
    return true;
  }
  return !value.empty();
}

bool email_shaped(std::string_view s) {
  auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '<' || c == '>' ||
           c == ',' || c == ';' || c == '"' || c == '\'';
  };
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = start;
    while (end < s.size() && !separator(s[end])) ++end;
    const std::string_view token = s.substr(start, end - start);
    const std::size_t at = token.find('@');
    if (at != std::string_view::npos && at > 0 && token.find('.', at + 1) != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

bool phone_shaped(std::string_view s) {
  if (s.empty()) return false;
  std::size_t digits = 0;
  for (char c : s) {
    if (is_ascii_digit(c)) ++digits;
    else if (!(c == ' ' || c == '+' || c == '-' || c == '(' || c == ')' || c == '.')) return false;
  }
  // Ten digits are enough alone; fewer need a leading plus and at least seven. "+49 30 1234" has
  // eight and passes, while "555-1234" and the date "2024-01-15" do not.
  if (digits >= 10) return true;
  const std::string_view rest = text::trim_unicode_whitespace(s);
  return rest.starts_with('+') && digits >= 7;
}

}  // namespace

std::string_view hard_block_name(HardBlockClass block) {
  return block == HardBlockClass::CloudMetadata ? "cloud_metadata" : "financial_exec";
}

std::optional<HardBlock> hard_block_in(const Json& input) {
  std::string collected;
  tripwire::collect_strings(input, collected);
  const std::string lower = text::unicode_lower(collected);
  for (std::string_view entry : kCloudMetadata)
    if (lower.find(entry) != std::string::npos)
      return HardBlock{HardBlockClass::CloudMetadata, entry,
                       fmt::format("hard-block[cloud_metadata]: input references the instance-metadata endpoint `{}`. "
                                   "Instance metadata is never a legitimate agent target (SSRF / cloud-credential "
                                   "theft); refused regardless of the run's grant.",
                                   entry)};
  for (std::string_view entry : kMoneyMovement)
    if (lower.find(entry) != std::string::npos)
      return HardBlock{HardBlockClass::FinancialExec, entry,
                       fmt::format("hard-block[financial_exec]: input references a money-movement endpoint (`{}`). "
                                   "Financial execution is refused regardless of the run's grant; a human must "
                                   "perform it.",
                                   entry)};
  return std::nullopt;
}

std::vector<std::string> name_words(std::string_view identifier) {
  std::string lowered;
  lowered.reserve(identifier.size() + 4);
  char previous = 0;
  for (char c : identifier) {
    const bool capital = c >= 'A' && c <= 'Z';
    // `previous` holds the character as written, so only a step from small letter to capital
    // splits and a run of capitals stays whole: "sendSMSNow" gives "send" and "smsnow".
    if (capital && previous >= 'a' && previous <= 'z') lowered += '_';
    lowered += capital ? static_cast<char>(c - 'A' + 'a') : c;
    previous = c;
  }
  std::vector<std::string> words;
  std::string current;
  for (char c : lowered) {
    if (is_ascii_alnum(c)) {
      current += c;
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool notifies(std::string_view name, const Json* input, const Json* declared_properties) {
  const auto words = name_words(name);
  bool notifying = false;
  for (const auto& w : words) notifying = notifying || w.starts_with("notif");
  // Here "send" must be the first word: "sendUpdates" counts, "updateSend" does not. A word
  // starting with "notif" counted above in any position.
  if (!notifying && !words.empty() && words.front() == "send") {
    for (const auto& w : words)
      notifying = notifying || w.starts_with("update") || w.starts_with("invit") || w.starts_with("email") ||
                  w.starts_with("mail");
  }
  if (!notifying) return false;
  const std::string key(name);
  if (input && input->is_object()) {
    // A value given in the input settles the answer, even a false one. Only an absent or null
    // value falls through to the declared default.
    if (const auto it = input->find(key); it != input->end() && !it->is_null()) return truthy_value(*it);
  }
  if (declared_properties && declared_properties->is_object()) {
    if (const auto it = declared_properties->find(key); it != declared_properties->end() && it->is_object()) {
      if (const auto def = it->find("default"); def != it->end()) return truthy_value(*def);
    }
  }
  return false;
}

namespace names_a_recipient {

bool holds_address(const Json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    return email_shaped(s) || phone_shaped(s);
  }
  if (value.is_number()) {
    std::size_t digits = 0;
    // Digits are counted in the number's JSON text, so a phone number passed without quotes is
    // found too.
    for (char c : value.dump()) digits += is_ascii_digit(c) ? 1 : 0;
    return digits >= 10;
  }
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value)
      if (holds_address(item)) return true;
  }
  return false;
}

}  // namespace names_a_recipient

}  // namespace velmoria::agent
