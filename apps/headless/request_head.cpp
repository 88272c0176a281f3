/*
 * Judges the start of an HTTP/1.x request from the bytes received so far, and keeps no state
 * between calls. parse_request_head checks the request line, then each header line, then what the
 * fields together say about host and body length. The result is refused with a status, complete
 * with the head's size, or still incomplete, in which case the caller passes the longer buffer
 * from its first byte again. Size limits and a malformed request line are caught before the line's
 * end arrives, so a hopeless request need not be read further.
 */
#include "request_head.h"

namespace velmoria::headless {
namespace {

constexpr auto npos = std::string_view::npos;

// RFC 9110's token characters: what methods and field names are made of.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_token_char(c)) return false;
  return true;
}

// Spaces, control characters, DEL and bytes above 0x7f all fail, whether char is signed or not.
bool is_target_char(char c) { return c > 0x20 && c < 0x7f; }

// Visible characters, spaces, tabs and bytes of other encodings; no other control character.
bool is_field_value_char(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // refused.
  auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Starts from a fresh head, so nothing parsed before the refusal reaches the caller.
RequestHead refused(int status, std::string why) {
  RequestHead head;
  head.verdict = RequestHead::Verdict::refused;
  head.status = status;
  head.why = std::move(why);
  return head;
}

// What is wrong with a request line, or nothing; `whole` is false for a line still arriving, of
// which only what has come so far is judged.
std::optional<RequestHead> check_request_line(std::string_view line, bool whole, RequestHead& head) {
  auto first_space = line.find(' ');
  std::string_view method = line.substr(0, first_space);
  // Once a space or the line's end has come, the method is finished and must be a non-empty token.
  // Until then an empty or partial one passes: "GE" may still become "GET", but " /" is refused at
  // once.
  if (!(whole || first_space != npos ? is_token(method) : method.empty() || is_token(method)))
    return refused(400, "the request line does not start with a method");
  if (first_space == npos) {
    if (whole) return refused(400, "the request line has no target");
    return std::nullopt;
  }
  std::string_view rest = line.substr(first_space + 1);
  auto second_space = rest.find(' ');
  std::string_view target = rest.substr(0, second_space);
  for (char c : target)
    if (!is_target_char(c)) return refused(400, "the request target holds a character it may not");
  if (second_space == npos) {
    if (whole) return refused(400, "the request line has no version");
    return std::nullopt;
  }
  if (target.empty()) return refused(400, "the request target is empty");
  std::string_view version = rest.substr(second_space + 1);
  if (!whole) {
    // Compares only as many characters as have come, up to five: "" and "HT" pass, "HX" is
    // refused. The digits wait for the whole line.
    if (!std::string_view("HTTP/").starts_with(version.substr(0, 5)))
      return refused(400, "the request line does not end with a version");
    return std::nullopt;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    // A well-formed version that is not spoken gets 505, as "HTTP/2.0" does; "HTTP/2" has six
    // characters, not eight, and gets 400.
    bool looks_like_one = version.size() == 8 && version.starts_with("HTTP/") && version[5] >= '0' && version[5] <= '9' &&
                          version[6] == '.' && version[7] >= '0' && version[7] <= '9';
    if (looks_like_one) return refused(505, "only HTTP/1.0 and HTTP/1.1 are spoken");
    return refused(400, "the request line does not end with a version");
  }
  head.method = method;
  head.target = target;
  head.version = version;
  return std::nullopt;
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits. Leading zeros
  // count towards the eighteen.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Takes off one CR at most, so a line may end in CR LF or in LF alone.
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// The first field of that name wins. A field present with an empty value gives an empty view, not
// nullopt.
std::optional<std::string_view> RequestHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (equal_no_case(key, name)) return value;
  return std::nullopt;
}

// "/a?b#c" gives "/a"; with neither mark, find_first_of returns npos and the whole target is kept.
// Nothing is percent-decoded.
std::string_view RequestHead::path() const {
  std::string_view whole = target;
  return whole.substr(0, whole.find_first_of("?#"));
}

RequestHead parse_request_head(std::string_view received, const RequestHeadLimits& limits) {
  RequestHead head;
  auto end = received.find('\n');
  if (end == npos) {
    // A CR may come before the LF that is still missing.
    if (received.size() > limits.request_line + 1) return refused(414, "the request line is too long");
    if (received.size() > limits.head) return refused(431, "the request head is too large");
    // A trailing CR is dropped first, as it may belong to the line break still arriving; left in
    // "GET /", it would be refused as a target character.
    if (auto wrong = check_request_line(without_cr(received), false, head)) return *wrong;
    return head;
  }
  std::string_view line = without_cr(received.substr(0, end));
  if (line.size() > limits.request_line) return refused(414, "the request line is too long");
  // The head limit counts line breaks too, hence the one added for the LF.
  if (end + 1 > limits.head) return refused(431, "the request head is too large");
  if (auto wrong = check_request_line(line, true, head)) return *wrong;

  std::size_t at = end + 1;
  for (;;) {
    end = received.find('\n', at);
    if (end == npos) {
      if (received.size() > limits.head) return refused(431, "the request head is too large");
      // The next call parses from the start again, so an unfinished head shows no fields rather
      // than some of them.
      head.fields.clear();
      return head;  // incomplete
    }
    if (end + 1 > limits.head) return refused(431, "the request head is too large");
    line = without_cr(received.substr(at, end - at));
    at = end + 1;
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return refused(400, "a header line is folded");
    auto colon = line.find(':');
    // A space is no token character, so "Host : x" is refused along with ":x" and a line without a
    // colon.
    if (colon == npos || !is_token(line.substr(0, colon))) return refused(400, "a header line has no name");
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value)
      if (!is_field_value_char(c)) return refused(400, "a header value holds a control character");
    // Tested before adding, so exactly limits.fields fields are accepted.
    if (head.fields.size() == limits.fields) return refused(431, "the request has too many header fields");
    head.fields.emplace_back(line.substr(0, colon), value);
  }
  // Counts the blank line as well, so a body begins at this offset in the received bytes.
  head.size = at;

  std::size_t hosts = 0;
  bool chunked_body = false;
  for (const auto& [name, value] : head.fields) {
    if (equal_no_case(name, "Host")) ++hosts;
    if (equal_no_case(name, "Transfer-Encoding")) chunked_body = true;
    if (equal_no_case(name, "Content-Length")) {
      auto length = decimal(value);
      // Repeated lengths must agree: "5" twice passes, "5" and "6" do not, and "5, 5" fails in
      // decimal at the comma.
      if (!length || (head.content_length && *head.content_length != *length))
        return refused(400, "the request's Content-Length is not one number");
      head.content_length = length;
    }
  }
  // Two Host fields are refused even when equal; only HTTP/1.0 may leave the field out.
  if (hosts > 1 || (hosts == 0 && head.version == "HTTP/1.1")) return refused(400, "the request does not name one host");
  if (chunked_body) {
    if (head.content_length) return refused(400, "the request has both a Content-Length and a Transfer-Encoding");
    return refused(501, "a request body is taken with a Content-Length only");
  }
  // Set last, so a head is complete only after every check has passed.
  head.verdict = RequestHead::Verdict::complete;
  return head;
}

}  // namespace velmoria::headless
