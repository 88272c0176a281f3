// The event half of the page bridge, the same over the window's message handler and over the serve
// mode's loopback: `listen` and `__emit`, members of the bridge object, over its `listeners` map.
#pragma once

#include <string_view>

namespace velmoria {

inline constexpr std::string_view kBridgeEventMembers = R"JS(    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (payload) => fn(payload);
      listeners.get(event).add(entry);
      return () => {
        const set = listeners.get(event);
        if (set) set.delete(entry);
      };
    },
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const fn of [...set]) {
        try {
          fn(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
)JS";

}  // namespace velmoria
