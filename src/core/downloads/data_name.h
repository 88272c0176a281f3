// The name a download from a `data:` address is saved under when the page gave it none. Such an
// address has no path, so the name the web engine makes of it (what follows its last "/", such as
// "plain,hola" for "data:text/plain,hola") is a piece of the content, not a file's name.
#pragma once

#include <string>
#include <string_view>

namespace velmoria {

// `suggested` as it came, unless `uri` is a `data:` address and `suggested` is empty or only that
// piece of it (as written or percent-decoded): then "download" with the extension of the address's
// media type ("download.txt" for text/plain; none for a type without a usual one).
std::string data_download_name(std::string_view uri, std::string_view suggested);

}  // namespace velmoria
