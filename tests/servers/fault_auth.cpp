// SPDX-License-Identifier: GPL-3.0-or-later
#include "servers/fault_auth.h"

#include <map>

#include <openssl/evp.h>

namespace pullvex::test {

namespace {

// Builds the server's side of HTTP authentication: the challenge sent with a 401 and the check of
// the client's reply. Both work from the same fixed realm and nonce, so no state is kept between
// requests and a reply stays valid for a repeated request. Basic is checked by building the
// expected header, Digest by splitting the reply into fields and recomputing its hash.
constexpr const char* kRealm = "pullvex-faults";
constexpr const char* kNonce = "b3c1f0e2d4a5968778695a4b3c2d1e0f";

std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string base64(const std::string& text) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 5 bytes of text need 8
  // characters plus 1, and the resize drops the NUL again.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// The name="value" or name=value pairs after "Digest ".
std::map<std::string, std::string> digestFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
    const auto equals = text.find('=', at);
    if (equals == std::string::npos) break;
    const std::string name = text.substr(at, equals - at);
    std::string value;
    at = equals + 1;
    // A quoted value runs to its closing quote, so a comma inside a uri does not split it.
    if (at < text.size() && text[at] == '"') {
      const auto close = text.find('"', at + 1);
      if (close == std::string::npos) break;
      value = text.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      const auto comma = text.find(',', at);
      value = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? text.size() : comma;
    }
    fields[name] = value;
  }
  return fields;
}

}  // namespace

std::string challenge(const FaultAuth& auth) {
  if (auth.scheme == "basic") return std::string("Basic realm=\"") + kRealm + "\"";
  return std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + kNonce + "\", qop=\"auth\", algorithm=MD5";
}

bool authorized(const FaultAuth& auth, const std::string& method, const std::string& authorization) {
  if (auth.scheme == "basic") return authorization == "Basic " + base64(auth.user + ":" + auth.password);
  if (authorization.rfind("Digest ", 0) != 0) return false;
  auto fields = digestFields(authorization.substr(7));
  // A field that the client left out reads as an empty string here, so it fails the comparison
  // like a wrong one.
  if (fields["username"] != auth.user || fields["realm"] != kRealm || fields["nonce"] != kNonce) return false;
  const std::string ha1 = md5Hex(auth.user + ":" + kRealm + ":" + auth.password);
  // The method is part of the hash, so a reply computed for GET does not pass for HEAD.
  const std::string ha2 = md5Hex(method + ":" + fields["uri"]);
  const std::string expected =
    md5Hex(ha1 + ":" + kNonce + ":" + fields["nc"] + ":" + fields["cnonce"] + ":" + fields["qop"] + ":" + ha2);
  return fields["qop"] == "auth" && fields["response"] == expected;
}

}  // namespace pullvex::test
