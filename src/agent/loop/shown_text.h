// A model's reply as the answer view shows it to the member: Markdown read by md4c (CommonMark with
// GitHub's extensions), what the view shows as code left out, the rest as its words. The view
// shows inline HTML as text in its sentence and an HTML block as a code block; so an element's
// content is words wherever it stands, and only fences, indented blocks, code spans and HTML blocks
// are code. The checks of a final answer read this text, never the reply's raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoria::agent::shown_text {

// How an HTML block is read. The view shows one as code; a block opened by a tag HTML does not
// know (<tool_call>, <read_file>) is a model's call markup all the same, so it is always read.
// `read` reads HTML elements' blocks too: the tags an unreadable reply wrote stand for what they
// stand for wherever they are.
enum class HtmlBlocks : std::uint8_t { code, read };

// The words the view shows: emphasis marks, escapes and link destinations gone, entities decoded,
// code blanked (one space a stretch, a line break a block), then fold_shown applied. Each block
// ends with a line break; a quote begins with one ">", as its bar. Linear in the reply.
std::string shown(std::string_view reply, HtmlBlocks blocks = HtmlBlocks::code);

// Characters as the member reads them: HTML entities decoded (named punctuation and numeric), full-
// and half-width forms folded to their plain ones (U+FF01..U+FF5E to ASCII, the ideographic space
// to a space, half-width bars), invisible marks dropped. What stays is as written.
std::string fold_shown(std::string_view text, bool entities = true);

}  // namespace velmoria::agent::shown_text
