// Key material known by what it holds rather than by its armour: base64 that decodes to a PEM
// block or to DER (kubeconfig's client-key-data, a TLS secret's tls.key), judged by what it
// decodes to (a private key goes, a certificate or a public key stays), and a JSON Web Key's
// private members ("d", "p", "q", "dp", "dq", "qi", a symmetric key's "k") beside its "kty".
#pragma once

#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Appends, in order and apart, the spans of the base64 runs that decode to a private key and of
// the private members' values of every JSON Web Key in the text. Linear: each run's first bytes
// alone are decoded, each object without braces inside is read once.
void find_key_material(std::string_view text, std::vector<Span>& spans);

// Whether a base64 run decodes to public key material (a certificate, a public key, a request):
// no encoded secret, however random its characters read.
bool decodes_to_public_key_material(std::string_view run);

}  // namespace velmoria::text::redaction
