// The names a copy is saved under without ever replacing a file: its own name first, then
// "name (2).ext", "name (3).ext" and so on, each taken only when nothing has it yet. One rule for
// the back end's saved copies and the window's downloads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria {

// How many names are tried: enough for a folder full of copies of one name; past that the member
// has to tidy up.
inline constexpr int kMaxNumberedNames = 1000;

// The n-th name tried for `name`: itself first, then "stem (2).ext", "stem (3).ext", ... The
// extension is what follows the last dot; a name starting with its only dot has none.
std::string numbered_copy_name(std::string_view name, int n);

// Why no numbered name was taken: `code` is the errno of the try that failed on `name`, or 0 when
// all kMaxNumberedNames were taken.
struct NumberedNameFailure {
  std::string name;
  int code = 0;
};

// Offers `take` the numbered names of `name` in turn and answers the first it takes. `take` makes
// the file under a name only when nothing has that name yet, in one step that refuses to replace
// (an exclusive create, a rename that replaces nothing), answering false with errno EEXIST when
// something has it, so that no file is written over, also one a racing writer made in between;
// any other errno ends the tries. A name longer than the file system's NAME_MAX is not offered: it
// fails with ENAMETOOLONG.
Expected<std::string, NumberedNameFailure> take_numbered_name(std::string_view name,
                                                              const std::function<bool(const std::string&)>& take);

}  // namespace velmoria
