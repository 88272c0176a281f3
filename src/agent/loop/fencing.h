// Everything a tool or the loop brings back is untrusted data. It reaches the model inside an
// <observation> fence that names its source and cannot be closed from inside, cut to a fixed size
// so one huge result cannot crowd out the rest of the prompt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::agent {

// Where a scratchpad entry came from; the lower-case name labels the fence.
enum class ObservationSource { Tool, Loop, User };

std::string_view source_label(ObservationSource source);

// One step of the run as the model sees it.
struct ScratchpadEntry {
  std::string tool;         // the tool's name; for a loop entry what the loop did ("recall", "compaction")
  std::string input;        // the call's input as JSON text; empty for loop entries
  std::string observation;  // already clamped
  ObservationSource source = ObservationSource::Tool;

  // An entry the loop adds on its own: no input, the text clamped.
  static ScratchpadEntry automatic(std::string name, std::string_view text);

  bool operator==(const ScratchpadEntry&) const = default;
};

using Scratchpad = std::vector<ScratchpadEntry>;

// Appends the entry when there is one.
void append_if_present(Scratchpad& pad, std::optional<ScratchpadEntry> entry);

inline constexpr std::size_t kObservationLimit = 65536;
inline constexpr std::size_t kObservationHead = 65024;
inline constexpr std::size_t kObservationTail = 512;

// The fenced form: <observation source="tool:name" trust="untrusted">\n...\n</observation>, every
// closing tag inside defused, double quotes in the name escaped.
std::string fence_observation(ObservationSource source, std::string_view name, std::string_view text);
// The same text written at the end of out.
void append_fenced_observation(std::string& out, ObservationSource source, std::string_view name,
                               std::string_view text);

// Unchanged up to the limit; else head and tail on character boundaries around a note saying how
// much was cut.
std::string clamp_observation(std::string_view text);

// Every "<tag" and "</tag" (ASCII case ignored) made inert with a backslash after its "<"; the
// tag is written in the caller's form.
std::string neutralize_fence_tags(std::string_view text, std::string_view tag);

// What a tool server says about its own tool reaches the catalogue of the system prompt as
// untrusted text too: its description cut to 4 KiB and its input schema to 8 KiB, each folded
// onto one line (every control or line-break character a space, bad UTF-8 replaced) inside a
// <tool_server_text server="..." trust="untrusted"> fence, and every tag of the prompt's fences in
// it made inert, so it can neither close its fence nor open another.
inline constexpr std::size_t kToolServerDescriptionLimit = 4096;
inline constexpr std::size_t kToolServerSchemaLimit = 8192;
inline constexpr std::string_view kToolServerTextTag = "tool_server_text";

std::string fence_tool_server_text(std::string_view server, std::string_view text, std::size_t limit);

}  // namespace velmoria::agent
