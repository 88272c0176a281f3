// What a model's reply shows as code, read as the answer view reads its Markdown (CommonMark with
// GitHub's extensions, by md4c): fenced blocks of back-quotes or tildes, indented blocks, inline
// code spans, and what <pre> and <code> HTML hold. The checks of a final answer judge only what
// lies outside: an example of call markup, a config file or a program is content.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::agent::reply_code {

// The reply with its code blanked to spaces (line breaks kept): same length, every other byte as
// it stands. The fences' marks, a span's back-quotes and the <pre>/<code> tags themselves stay.
// A <pre> or <code> element left open ends with the block it opened in. Linear in the reply.
std::string outside_code(std::string_view reply);

}  // namespace velmoria::agent::reply_code
