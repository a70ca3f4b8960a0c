/*
 * Makes minisign public keys and signatures in memory with libsodium. The constructor draws one
 * key pair and key id, which public_key() and sign() both embed, so output from the same object
 * belongs together. Each result is Base64 twice over: the binary lines first, then the whole text
 * file.
 */
#include "support/minisign_signer.hpp"

#include <sodium.h>

#include <string>

#include "update/minisign.hpp"

namespace kelbo::testing {
namespace {

std::string text_of(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

MinisignSigner::MinisignSigner() {
  // sodium_init answers 1 when the library was already set up, so a second signer in the process
  // passes; only a negative value is a failure.
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(public_key_, secret_key_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string MinisignSigner::public_key() const {
  std::string key = "Ed" + text_of(key_id_, sizeof key_id_) + text_of(public_key_, sizeof public_key_);
  return update::base64_encode("untrusted comment: minisign public key made by a test\n" + update::base64_encode(key) +
                               "\n");
}

std::string MinisignSigner::sign(std::string_view bytes, bool plain, std::string_view trusted_comment) const {
  unsigned char signature[crypto_sign_BYTES];
  if (plain) {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         secret_key_);
  } else {
    // Prehashed form: the signature covers the 64-byte BLAKE2b hash, not the bytes themselves.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, hash, sizeof hash, secret_key_);
  }
  const std::string raw = text_of(signature, sizeof signature);
  // The second signature covers the first one's 64 raw bytes followed by the comment, without its
  // "trusted comment: " label.
  const std::string signed_comment = raw + std::string(trusted_comment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), secret_key_);
  // 2 bytes of algorithm, 8 of key id and 64 of signature: 74 before Base64.
  std::string line = std::string(plain ? "Ed" : "ED") + text_of(key_id_, sizeof key_id_) + raw;
  return update::base64_encode("untrusted comment: signature made by a test\n" + update::base64_encode(line) +
                               "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                               update::base64_encode(text_of(global, sizeof global)) + "\n");
}

}  // namespace kelbo::testing
