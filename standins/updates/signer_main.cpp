// velmoria-update-signer: the maker's signing tool for updates and install folders.
//   keygen SECRET PUBLIC          a new key pair (the public file is what the build's update key holds,
//                                 as Base64 of the file, VELMORIA_UPDATE_PUBKEY)
//   sign SECRET FILE [COMMENT]    writes FILE.minisig (the update manifest's signature)
//   manifest FOLDER [SECRET]      writes the install folder's manifest, signed when a key is given
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/atomic_file.h"
#include "reliability/bundle_manifest.h"
#include "reliability/signing.h"

namespace rel = velmoria::reliability;

namespace {

std::optional<rel::SecretKey> load_key(const std::string& path) {
  auto text = velmoria::read_file(path);
  if (!text) {
    std::cerr << "velmoria-update-signer: " << text.error().display() << "\n";
    return std::nullopt;
  }
  auto key = rel::read_secret_key(*text);
  if (!key) std::cerr << "velmoria-update-signer: " << key.error() << "\n";
  return key ? std::optional(*key) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 4) {
    auto key = rel::generate_secret_key();
    if (!velmoria::write_file_atomic(argv[2], rel::secret_key_file(key), 0600) ||
        !velmoria::write_file_atomic(argv[3], rel::public_key_file(key.public_key()), 0644))
      return 1;
    return 0;
  }
  if (command == "sign" && (argc == 4 || argc == 5)) {
    auto key = load_key(argv[2]);
    auto content = velmoria::read_file(argv[3]);
    if (!key || !content) return 1;
    std::string comment = argc == 5 ? argv[4] : std::string("file:") + argv[3];
    return velmoria::write_file_atomic(std::string(argv[3]) + ".minisig", rel::sign_message(*key, *content, comment), 0644)
               ? 0
               : 1;
  }
  if (command == "manifest" && (argc == 3 || argc == 4)) {
    std::optional<rel::SecretKey> key;
    if (argc == 4) {
      key = load_key(argv[3]);
      if (!key) return 1;
    }
    auto written = rel::write_manifest(argv[2], key ? &*key : nullptr, "velmoria-studio install folder");
    if (!written) {
      std::cerr << "velmoria-update-signer: " << written.error() << "\n";
      return 1;
    }
    if (!key) std::cerr << "velmoria-update-signer: manifest written unsigned (no signing key given)\n";
    return 0;
  }
  std::cerr << "usage: velmoria-update-signer keygen SECRET PUBLIC | sign SECRET FILE [COMMENT] | manifest FOLDER [SECRET]\n";
  return 2;
}
