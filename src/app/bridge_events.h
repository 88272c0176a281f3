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

// How both bridges read a reply: its answer, else a rejection with the back end's text. A text the
// back end marked as a sentence written for a person ("said") is remembered, so that the page can ask
// `said(text)` of the text it was rejected with (the newest few hundred are kept).
inline constexpr std::string_view kBridgeReplyReader = R"JS(  const sentences = new Set();
  const settle = (reply) => {
    if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
    if (reply.said === true && typeof reply.err === "string") {
      sentences.delete(reply.err);
      sentences.add(reply.err);
      if (sentences.size > 256) sentences.delete(sentences.values().next().value);
    }
    return Promise.reject(reply.err);
  };
)JS";

// The bridge's member that answers whether a rejection's text is such a sentence.
inline constexpr std::string_view kBridgeSaidMember = R"JS(    said(text) {
      return typeof text === "string" && sentences.has(text);
    },
)JS";

}  // namespace velmoria
