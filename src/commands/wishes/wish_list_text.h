// The wish list read straight from the reply's text into the records: a list of 200 wishes is
// read on every visit to the desk, and building the reply's tree first cost as much as the rest
// of the read.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "commands/wishes/wish_records.h"

namespace velmoria::commands::wishes {

// The records of a list the strict reader accepts in its usual form (an array of objects, the
// plan an object or null); nullopt for any other text, malformed or merely unusual (a record or
// plan given as an array of its fields), which read_wish_list then reads for its exact answer.
std::optional<std::vector<WishRecordDto>> read_wish_list_directly(std::string_view text);

}  // namespace velmoria::commands::wishes
