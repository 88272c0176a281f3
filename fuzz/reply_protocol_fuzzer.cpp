// Feeds arbitrary model replies to the reply protocol: the candidate block is always a substring of the
// reply, reading is deterministic, a reply with a candidate holding a protocol member or writing a
// protocol key always has a block (a cut one reads as unreadable, never as words). The final-answer
// checks name only tags and tools the reply shows outside its code, never a formatting tag; a reply
// of bare call markup names a tool of the run it holds. Also fences the reply as an observation and as skill and rules bodies: no
// closing tag ever survives inside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/fencing.h"
#include "agent/loop/final_checks.h"
#include "agent/loop/operating_rules.h"
#include "agent/loop/protocol.h"
#include "agent/loop/shown_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using fuzzing::check;

namespace {

std::string describe(const Expected<agent::ParsedReply, agent::ProtocolError>& parsed) {
  if (!parsed) return "E" + parsed.error().display();
  std::string out = parsed->thought ? "T" + *parsed->thought : "-";
  if (const auto* action = std::get_if<agent::ActionReply>(&parsed->body))
    return out + "A" + action->tool + "\x01" + action->input.dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto& final_reply = std::get<agent::FinalReply>(parsed->body);
  return out + "F" + final_reply.answer + (final_reply.needs_fact ? "1" : "0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  const auto candidate = agent::protocol::last_json_candidate(reply);
  if (candidate) {
    check(candidate->data() >= reply.data() && candidate->data() + candidate->size() <= reply.data() + reply.size(),
          "the candidate is a substring of the reply");
    check(!candidate->empty() && candidate->front() == '{', "the candidate begins with a brace");
  }
  const auto first = agent::protocol::parse_reply(reply);
  const auto second = agent::protocol::parse_reply(reply);
  check(describe(first) == describe(second), "reading is deterministic");
  check(candidate.has_value() || (!first && (first.error().kind == agent::ProtocolError::Kind::NoJsonBlock ||
                                              first.error().kind == agent::ProtocolError::Kind::Parse)),
        "a reply without a candidate has no block or an unreadable one");
  if (!first && first.error().kind == agent::ProtocolError::Kind::NoJsonBlock && candidate) {
    // Only an example in the words gives way: an object holding none of the protocol's members.
    const auto object = parse_json(*candidate);
    if (object && object->is_object())
      for (const char* key : {"final", "action", "thought", "needs_fact"})
        check(!object->contains(key), "a candidate with a protocol member is a block");
  }
  if (!first && first.error().kind == agent::ProtocolError::Kind::NoJsonBlock) {
    // Keys inside another language's code block are the member's to read; elsewhere they are not words.
    if (reply.find("```") == std::string_view::npos)
      check(reply.find("\"final\":") == std::string_view::npos && reply.find("\"action\":") == std::string_view::npos,
            "a reply writing the protocol's keys is never words only");
  }

  const std::vector<std::string> tools = {"read_file", "write_file", "bash"};
  const std::string fenced_out = agent::protocol::outside_fences(reply);
  check(fenced_out.size() == reply.size() && std::count(fenced_out.begin(), fenced_out.end(), '\n') ==
                                                 std::count(reply.begin(), reply.end(), '\n'),
        "blanking the fences keeps the reply's length and lines");
  const std::string shown = agent::shown_text::shown(reply);
  check(shown.find("\xE2\x80\x8B") == std::string::npos, "no zero-width space is shown");
  // HTML blocks read too: the tags an unreadable reply wrote are judged wherever they stand.
  const std::string outside = agent::shown_text::shown(reply, agent::shown_text::HtmlBlocks::read);
  const auto tags = agent::final_checks::fence_tags(reply);
  check(tags.size() <= agent::final_checks::kTagLimit, "at most the limit of tags is collected");
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::string& name = tags[i];
    check(outside.find("<" + name + ">") != std::string::npos && outside.find("</" + name + ">") != std::string::npos,
          "a collected tag is opened and closed in what the view shows (entities decoded)");
    bool plain = !name.empty() && name.size() <= agent::final_checks::kTagNameLimit;
    for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || c == '_');
    check(plain, "a tag name is made of a to z and _");
    for (std::size_t j = 0; j < i; ++j) check(tags[j] != name, "a tag is collected once");
  }
  if (const auto fenced = agent::final_checks::fenced_name(reply, tools, tags)) {
    check(outside.find("<" + *fenced + ">") != std::string::npos &&
              outside.find("</" + *fenced + ">") != std::string::npos,
          "a fenced name is opened and closed outside the reply's fenced blocks");
    check(!agent::final_checks::is_formatting_tag(*fenced), "a formatting tag is never named");
    check(std::find(tools.begin(), tools.end(), *fenced) != tools.end() ||
              std::find(tags.begin(), tags.end(), *fenced) != tags.end(),
          "a fenced name is a tool of the run or a tag of the unreadable reply");
  }
  if (const auto bare = agent::final_checks::bare_call(reply, tools)) {
    std::string plain = agent::shown_text::fold_shown(reply);
    std::erase(plain, '\\');
    check(std::find(tools.begin(), tools.end(), *bare) != tools.end() && plain.find(*bare) != std::string::npos,
          "bare call markup names a tool of the run the reply holds");
    check(!text::trim_unicode_whitespace(reply).empty(), "an empty reply is no call");
  }
  if (const auto called = agent::final_checks::markup_call(reply, tools)) {
    // A tool of the run, or a name behind a marker no answer needs, that the reply holds as the
    // member reads it (in a ```tool_code fence or after "Action:" too).
    const std::string plain = agent::shown_text::fold_shown(reply);
    check(plain.find(*called) != std::string::npos || shown.find(*called) != std::string::npos,
          "a markup call names what the reply holds");
    bool name = !called->empty() && called->size() <= agent::final_checks::kTagNameLimit;
    for (char c : *called)
      name = name && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-');
    check(name, "a markup call names a name");
  }
  // What stood for a call in an unreadable reply is among the tag pairs it wrote.
  const auto calls = agent::final_checks::call_tags(reply, tools);
  for (const std::string& name : calls)
    check(std::find(tags.begin(), tags.end(), name) != tags.end(), "a call tag is one of the reply's tag pairs");
  for (auto family : {agent::final_checks::Family::gemma, agent::final_checks::Family::llama,
                      agent::final_checks::Family::other})
    if (const auto called = agent::final_checks::markup_call(reply, tools, family))
      check(agent::shown_text::fold_shown(reply).find(*called) != std::string::npos ||
                shown.find(*called) != std::string::npos,
            "a family's reading names what the reply holds");
  // The reply read beside its block: the block is cut out, the rest kept.
  if (first) {
    const std::string around = agent::protocol::around_block(reply, *first);
    check(around.size() + first->block_size == reply.size() + 1, "only the block is cut from the reply");
  }

  const std::string fenced = agent::fence_observation(agent::ObservationSource::Tool, "t", reply);
  const std::string lower = text::ascii_lower(fenced);
  check(lower.find("</observation") == fenced.size() - 14, "only the fence's own closing tag closes it");

  for (std::string_view tag : {"skill_index", "team_rules"}) {
    const std::string body = text::ascii_lower(agent::neutralize_fence_tags(reply, tag));
    check(body.find("</" + std::string(tag)) == std::string::npos, "no closing tag survives neutralising");
    check(body.find("<" + std::string(tag)) == std::string::npos, "no opening tag survives neutralising");
  }
  const std::string server_text = agent::fence_tool_server_text("srv", reply, 64);
  const std::string server_lower = text::ascii_lower(server_text);
  check(server_lower.find("</tool_server_text") == server_text.size() - 19 &&
            server_lower.find("<tool_server_text", 1) == std::string::npos,
        "a tool server's text neither closes its fence nor opens another");
  check(server_text.find('\n') == std::string::npos && text::is_valid_utf8(server_text),
        "a tool server's text stays one valid line");
  check(server_text.size() < 64 * 4 + 200, "a tool server's text is cut at its limit");

  const std::string clamped = agent::clamp_observation(reply);
  check(reply.size() <= agent::kObservationLimit ? clamped == reply : clamped.size() < reply.size() + 200,
        "the clamp keeps short text and bounds long text");
  (void)agent::operating_rules::count_rules(reply);
  return 0;
}
