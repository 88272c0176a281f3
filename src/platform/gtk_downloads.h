// What the window does with a download. A copy the page made itself (a blob: or data: address, such
// as a "Save a copy" link) is written into the member's Downloads folder under a name no existing
// file has, and the member is told the name it got; anything else, an outside address included, is
// refused with a sentence. Nothing is saved, or dropped, without the member being told.
// The page's own saved copies go through the back end (save_copy_to_downloads answers the written
// name); a download reaches this only when a page starts one itself. Both take the folder and the
// numbered names from core/downloads.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace velmoria::gtk {

struct DownloadNotice {
  std::string title;
  std::string text;
  bool saved = false;  // false: a refusal or a failure
};

struct DownloadSetup {
  std::string origin;                           // "<scheme>://<host>": whose blobs are the page's own
  std::function<void(DownloadNotice)> tell;   // shows the notice to the member (main thread)
};

// Handles every download of `context` from now on.
void handle_downloads(WebKitWebContext* context, DownloadSetup setup);

}  // namespace velmoria::gtk
