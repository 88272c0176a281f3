// The two profiles a workspace keeps for its marketing desk: the brand voice and the marketing
// configuration. Every key may be absent when read; writing emits the declared keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::marketing {

// Plain value type whose in-class defaults (false, empty, 0) stand for whatever was not filled in.
// Because a save replaces the stored profile, an edit has to start from the profile that was read:
// a value with just `voice_name` set would also carry empty lists, false flags and a cap of 0 into
// the save.
struct BrandVoiceConfig {
  bool enabled = false;
  std::string voice_name;
  std::vector<std::string> tone;
  std::vector<std::string> banned_words;
  std::vector<std::string> signature_phrases;
  bool no_em_dash = false;
  bool no_exclamation = false;
  std::string reading_level;
  std::string language;
  // Starts at 0, below the 50 the runtime accepts, so 0 marks a cap that was not set and must not
  // be taken as a limit of no words.
  std::uint32_t max_words = 0;

  VELMORIA_RECORD(BrandVoiceConfig, " One workspace's brand voice profile; a save replaces it whole.")
  static constexpr auto fields() {
    using S = BrandVoiceConfig;
    // A member has a key only through its entry here, so a new member needs a line in this tuple
    // besides its declaration. Moving a line changes the order in which the keys are written.
    return std::tuple{
        defaulted_field("enabled", &S::enabled, " The profile applies only when true."),
        defaulted_field("voice_name", &S::voice_name, " Label the runtime places in its system prompt."),
        defaulted_field("tone", &S::tone, " Tone descriptors, for example \"direct\", \"warm\"."),
        defaulted_field("banned_words", &S::banned_words, " Words never to be used, checked ignoring case."),
        defaulted_field("signature_phrases", &S::signature_phrases, " Recurring signature phrases."),
        defaulted_field("no_em_dash", &S::no_em_dash, " When true, external prose carries no em dash."),
        defaulted_field("no_exclamation", &S::no_exclamation, " When true, external prose carries no exclamation mark."),
        defaulted_field("reading_level", &S::reading_level, " Target reading level, for example \"grade-8\"."),
        defaulted_field("language", &S::language, " ISO language code, for example \"en\" or \"es-CO\"."),
        defaulted_field("max_words", &S::max_words, " Draft length cap in words; the runtime accepts 50 to 5000.")};
  }
};

// Envelope around the profile. The optional keeps a reply with no profile apart from a profile
// whose members all hold their defaults.
struct BrandVoiceConfigWire {
  std::optional<BrandVoiceConfig> brand_voice;
  VELMORIA_RECORD(BrandVoiceConfigWire, " The runtime's brand voice reply.")
  static constexpr auto fields() { return std::tuple{field("brand_voice", &BrandVoiceConfigWire::brand_voice)}; }
};

// Laid out like the brand voice profile but saved by merging, so the two must not share save logic
// that assumes one behaviour.
struct MarketingConfig {
  bool enabled = false;
  std::vector<std::string> channels;
  std::string cadence;
  std::vector<std::string> default_platforms;
  // Zero lies outside the runtime's range for both this and `max_slots`, so an untouched value can
  // be told from a chosen one: 30 is a horizon, 0 is not.
  std::uint32_t window_days = 0;
  std::uint32_t max_slots = 0;
  // Code that branches on this has three cases to handle: empty, "none" and the name of a service.
  std::string scheduler;
  // Optional, unlike the plain strings above, so a seat that was not requested is an empty
  // optional and not an empty string.
  std::optional<std::string> seat_requested_at;
  std::optional<std::string> metricool_brand_id;

  VELMORIA_RECORD(MarketingConfig, " One workspace's marketing configuration; a save merges into it.")
  static constexpr auto fields() {
    using S = MarketingConfig;
    return std::tuple{
        defaulted_field("enabled", &S::enabled, " The capability is on only when true."),
        defaulted_field("channels", &S::channels, " Channel slugs the calendar schedules; empty: from channel memory."),
        defaulted_field("cadence", &S::cadence, " Slot density over the window; the runtime's default is \"weekly\"."),
        defaulted_field("default_platforms", &S::default_platforms,
                        " Platform slugs stamped on a proposed slot whose idea names none."),
        defaulted_field("window_days", &S::window_days, " Calendar horizon in days, 1 to 90."),
        defaulted_field("max_slots", &S::max_slots, " Cap on scheduled slots, 1 to 60."),
        defaulted_field("scheduler", &S::scheduler,
                        " The scheduling service; empty when never answered, distinct from \"none\"."),
        optional_field("seat_requested_at", &S::seat_requested_at,
                       " When the managed publishing seat was requested; stamped by the runtime."),
        optional_field("metricool_brand_id", &S::metricool_brand_id,
                       " The managed seat's brand an operator mapped; read-only for the workspace.")};
  }
};

struct MarketingConfigWire {
  std::optional<MarketingConfig> marketing;
  VELMORIA_RECORD(MarketingConfigWire, " The runtime's marketing configuration reply.")
  static constexpr auto fields() { return std::tuple{field("marketing", &MarketingConfigWire::marketing)}; }
};

}  // namespace velmoria::commands::marketing
