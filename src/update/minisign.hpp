#pragma once
// Checks of minisign signatures (Ed25519) with libsodium: the public key and the signature are
// given as Base64 of their whole files, the way the update manifest and the configuration carry
// them.
//
// A signature is checked in two steps. First its trusted comment, which the global signature
// covers, so that what the comment says (the version it signs) can be relied on before the file
// is fetched at all. Then the file, read from disk in pieces: only the pre-hashed form ("ED",
// BLAKE2b-512) is accepted, since the plain form would need the whole package in memory.

#include <optional>
#include <string>
#include <string_view>

#include "update/update_failure.hpp"

namespace kelbo::update {

// A signature made by the configured key whose trusted comment is the one that key signed.
struct TrustedSignature {
  std::string public_key;      // the 32 key bytes
  std::string file_signature;  // the 64 signature bytes over the file's BLAKE2b-512 hash
  std::string trusted_comment;
};

// Success, or a failure of the signature group with its reason. The signature is given as Base64
// of its file (as the update manifest carries it) or as the file's own text.
UpdateOutcome<TrustedSignature> read_signature(std::string_view signature_base64, std::string_view public_key_base64);
UpdateOutcome<TrustedSignature> read_signature_file(std::string_view signature_file,
                                                    std::string_view public_key_base64);

// The version the trusted comment names: the text after "version:" in its one field of that
// name (fields are separated by spaces or tabs). None when no field or more than one names it.
std::optional<std::string> signed_version(const TrustedSignature& signature);

// Whether the file at `path` is the one signed; a file that cannot be read is not.
UpdateOutcome<void> verify_file(const TrustedSignature& signature, const std::string& path);

// Base64 (original alphabet, padded) both ways; decoding fails on anything else.
std::string base64_encode(std::string_view bytes);
UpdateOutcome<std::string> base64_decode(std::string_view text);

}  // namespace kelbo::update
