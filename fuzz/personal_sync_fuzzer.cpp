// Feeds arbitrary text to the readers of the personal syncs: the journal front matter, the sync
// cursor, the notes-folder consents, the journal switch's settings, a journal folder record and the
// runtime's freshness answer. The first byte picks the reader, the rest is the input. Every reader
// answers a value or refuses without crashing; what the file readers accept is written back and
// read again to the same value, and the front matter's body never carries its fences' padding.
#include <string>
#include <string_view>

#include "personal_brain/journal_frontmatter.h"
#include "personal_brain/journal_state.h"
#include "personal_brain/journal_sync.h"
#include "personal_brain/notes_consent.h"
#include "personal_brain/refresh_rules.h"
#include "personal_brain/sync_driver.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::personal_brain;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      auto read = parse_frontmatter(text);
      if (auto* fm = std::get_if<FrontMatter>(&read)) {
        check(fm->body.size() <= text.size(), "a body longer than its text");
        check(fm->body.empty() || (fm->body.front() != ' ' && fm->body.back() != '\n'), "an untrimmed body");
      }
      break;
    }
    case 1: {
      const SyncState state = parse_state(text);
      check(parse_state(serialize_state(state)) == state, "a cursor does not read back");
      break;
    }
    case 2: {
      const Consents consents = parse_consents(text);
      check(parse_consents(serialize_consents(consents)) == consents, "consents do not read back");
      break;
    }
    case 3: {
      if (auto settings = parse_journal_settings(text)) {
        auto again = parse_journal_settings(serialize_journal_settings(*settings));
        check(again.has_value() && *again == *settings, "journal settings do not read back");
      }
      break;
    }
    case 4: (void)parse_journal_record(text); break;
    default: {
      if (auto sources = refresh_rules::read_freshness(text))
        for (const auto& s : *sources) check(!(s.source == "vault" && refresh_rules::needs_refresh(s)), "the vault refreshed");
      break;
    }
  }
  return 0;
}
