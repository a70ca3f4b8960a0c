#pragma once
// Signing keys made in the test, with the public key and signatures in the Base64 file forms
// the updater reads.

#include <string>
#include <string_view>

namespace kelbo::testing {

class MinisignSigner {
 public:
  MinisignSigner();  // a fresh key pair and key id

  // Base64 of the two-line public key file.
  std::string public_key() const;
  // Base64 of the four-line signature file of `bytes`; prehashed "ED" unless `plain` ("Ed").
  std::string sign(std::string_view bytes, bool plain = false,
                   std::string_view trusted_comment = "timestamp:1750000000\tfile:kelbo.deb") const;

 private:
  unsigned char public_key_[32];
  unsigned char secret_key_[64];
  unsigned char key_id_[8];
};

}  // namespace kelbo::testing
