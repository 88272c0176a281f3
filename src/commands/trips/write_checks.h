// The value checks and the single-quoted rendering every travel writer shares. Every refusal is a
// runtime-kind error carrying one sentence for the member.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/ipc_error.h"

namespace velmoria::trips {

// Both limits are inline constexpr, so each including source file sees one shared definition and
// may use it in constant expressions.
inline constexpr std::size_t kMaxTextChars = 4000;
inline constexpr std::size_t kMaxLegs = 128;
// The four escaped bytes form one UTF-8 character. The space after them also ends the last escape:
// a hex digit in its place would be read into it. The three folders below repeat this name as a
// literal prefix, so a rename has to change all four.
inline constexpr std::string_view kTravelFolder = "\xF0\x9F\xA7\xB3 Travel";
inline constexpr std::string_view kItinerariesFolder = "\xF0\x9F\xA7\xB3 Travel/Itineraries";
inline constexpr std::string_view kDossiersFolder = "\xF0\x9F\xA7\xB3 Travel/Dossiers";
inline constexpr std::string_view kSavedPlacesFolder = "\xF0\x9F\xA7\xB3 Travel/Saved Places";

IpcError refusal(std::string sentence);

bool is_master(std::string_view scope_id);
Expected<std::string, IpcError> validated_slug(std::string_view text);
// Hands back no text, unlike its neighbours: a caller goes on using the string it passed in.
Expected<void, IpcError> check_representable(std::string_view text, std::string_view label);
Expected<std::string, IpcError> required_scalar(std::string_view text, std::string_view label);
// The outer Expected carries a refusal, the inner optional an absent value, so a caller tests
// both.
Expected<std::optional<std::string>, IpcError> optional_scalar(const std::optional<std::string>& text,
                                                               std::string_view label);
Expected<std::string, IpcError> validated_date(std::string_view text, std::string_view label);
Expected<std::optional<std::string>, IpcError> optional_companions(const std::optional<std::vector<std::string>>& names);

std::string quote(std::string_view text);
void optional_line(std::string& out, std::string_view indent, std::string_view key,
                   const std::optional<std::string>& value);

}  // namespace velmoria::trips
