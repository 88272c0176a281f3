// What a connected document may carry to the interface on its own: its id, checked before it names
// a runtime URL, and its provider link, shown only when it is plain https on a host the document's
// source is known to use. The hosts are one table (`default_open_link_hosts`); tests pass their own.
#pragma once

#include <array>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::connected_documents {

enum class ConnectedDocumentSource { Drive, Onedrive, Github };

// "doc_" and 64 lowercase hexadecimal digits.
inline constexpr std::size_t kDocumentIdLength = 68;

// True for an id of the form above, as given (no trimming).
bool is_document_id(std::string_view id);
// The id trimmed of Unicode white space when it has the form above; else "connected document id is
// invalid" (runtime kind).
Expected<std::string, IpcError> validate_document_id(std::string_view id);

// Where a source's links may point: exact hosts, and parent domains whose subdomains (at least one
// more valid label in front, never the domain itself) are allowed.
struct SourceLinkHosts {
  std::vector<std::string> exact;
  std::vector<std::string> parents;
};

struct OpenLinkHosts {
  SourceLinkHosts drive;
  SourceLinkHosts onedrive;
  SourceLinkHosts github;
  const SourceLinkHosts& of(ConnectedDocumentSource source) const;
};

// The hosts the application allows.
const OpenLinkHosts& default_open_link_hosts();

// The link to show for a document of `source`, or none: trimmed, no white space or control inside,
// an ASCII authority without user information, https, no port but 443, and a host of the source's
// list. An allowed link is answered as trimmed, not normalised.
std::optional<std::string> safe_provider_open_url(ConnectedDocumentSource source, const std::optional<std::string>& link,
                                                  const OpenLinkHosts& hosts = default_open_link_hosts());

}  // namespace velmoria::commands::connected_documents

namespace velmoria {
template <>
struct EnumTraits<commands::connected_documents::ConnectedDocumentSource> {
  static constexpr std::string_view name = "ConnectedDocumentSource";
  static constexpr std::string_view docs = " Where a connected document comes from.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using S = commands::connected_documents::ConnectedDocumentSource;
  static constexpr std::array variants{EnumVariant<S>{S::Drive, "drive"}, EnumVariant<S>{S::Onedrive, "onedrive"},
                                       EnumVariant<S>{S::Github, "github"}};
};
}  // namespace velmoria
