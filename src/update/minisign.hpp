#pragma once
// Checks of minisign signatures (Ed25519) with libsodium: the public key and the signature are
// given as Base64 of their whole files, the way the update manifest and the configuration carry
// them. Both the plain ("Ed") and the pre-hashed ("ED", BLAKE2b-512) forms are accepted; the
// trusted comment is checked with the global signature too.

#include <string>
#include <string_view>

#include "update/update_failure.hpp"

namespace kelbo::update {

// Success, or a failure of the signature group with its reason.
UpdateOutcome<void> verify_minisign(std::string_view bytes, std::string_view signature_base64,
                                    std::string_view public_key_base64);

// Base64 (original alphabet, padded) both ways; decoding fails on anything else.
std::string base64_encode(std::string_view bytes);
UpdateOutcome<std::string> base64_decode(std::string_view text);

}  // namespace kelbo::update
