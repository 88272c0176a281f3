// The sync state read straight from its file's text into the marks, without a document in
// between: a 50,000-note state is read on every sync, changed or not.
#pragma once

#include <optional>
#include <string_view>

#include "personal_brain/sync_driver.h"

namespace velmoria::personal_brain {

// The state the file holds, for the form the sync writes (an object of path to
// {"size","mtime","sha256"} or to [size, mtime, sha256]); nullopt for any other text, malformed or
// merely unusual (a mark with other members, a path given twice with a bad mark first), which
// parse_state then reads through the document for its exact answer.
std::optional<SyncState> read_state_directly(std::string_view text);

// parse_state through the JSON document, for the texts the direct reader leaves to it.
SyncState parse_state_document(std::string_view text);

}  // namespace velmoria::personal_brain
