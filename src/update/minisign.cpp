/*
 * Reads a minisign signature against a public key, then checks a file on disk against the result.
 * read_signature unwraps the Base64 and passes on to read_signature_file, which compares key ids
 * and verifies the trusted comment before it hands out a TrustedSignature. That value carries the
 * key and signature bytes verify_file needs, so the file can be checked later without parsing
 * anything again. signed_version only splits the comment text and does no checking of its own, so
 * it relies on a TrustedSignature that came from the steps above.
 */
#include "update/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace kelbo::update {
namespace {

// The id follows two algorithm letters in both blobs, so a key decodes to 2 + 8 + 32 = 42 bytes
// and a signature to 2 + 8 + 64 = 74.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 1 when the library was already initialised, so only a negative result is a
  // failure. The static keeps the first answer, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, a carriage return before a line feed dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
  // line feed adds no empty line, and an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes_of(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL: 3 bytes need 5 characters of room, and this cuts
  // the text back to 4.
  text.resize(std::strlen(text.c_str()));
  return text;
}

UpdateOutcome<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return other_failure("libsodium could not be initialised");
  // The division rounds down, so the extra 3 bytes keep the buffer large enough for any length of
  // text.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so a line break ends the decoding. `end` then stops short
  // of the text's end, which is how trailing characters are refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return signature_failure("invalid Base64");
  bytes.resize(length);
  return bytes;
}

UpdateOutcome<TrustedSignature> read_signature(std::string_view signature_base64, std::string_view public_key_base64) {
  auto signature_file = base64_decode(signature_base64);
  if (!signature_file) return signature_failure("the signature is not valid Base64");
  return read_signature_file(*signature_file, public_key_base64);
}

UpdateOutcome<TrustedSignature> read_signature_file(std::string_view signature_file,
                                                    std::string_view public_key_base64) {
  if (!sodium_ready()) return other_failure("libsodium could not be initialised");

  // The public key file: a comment line, then "Ed" + key id + the 32-byte key in Base64.
  auto key_file = base64_decode(public_key_base64);
  if (!key_file) return signature_failure("the public key is not valid Base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return signature_failure("the public key is not a minisign key");
  auto key = base64_decode(key_lines[1]);
  // The test of `key` comes first because the later ones dereference it.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !key->starts_with("Ed"))
    return signature_failure("the public key is not a minisign key");
  const std::string_view key_id = std::string_view(*key).substr(2, kKeyIdBytes);

  // The signature file: a comment, the signature, the trusted comment, its global signature.
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix))
    return signature_failure("the signature could not be decoded");
  auto signature = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES)
    return signature_failure("the signature could not be decoded");

  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED") return signature_failure("unsupported signature algorithm (only pre-hashed signatures)");
  // The id is only a label that gives a clearer reason early; the proof is the verification below.
  if (std::string_view(*signature).substr(2, kKeyIdBytes) != key_id)
    return signature_failure("the signature was made with another key");

  TrustedSignature trusted{key->substr(2 + kKeyIdBytes), signature->substr(2 + kKeyIdBytes),
                           std::string(lines[2].substr(kTrustedPrefix.size()))};
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so this order and the stripped prefix both matter.
  const std::string signed_comment = trusted.file_signature + trusted.trusted_comment;
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(),
                                  bytes_of(trusted.public_key)) != 0)
    return signature_failure("the trusted comment does not match its signature");
  return trusted;
}

std::optional<std::string> signed_version(const TrustedSignature& signature) {
  constexpr std::string_view kVersionField = "version:";
  std::optional<std::string> version;
  std::string_view rest = signature.trusted_comment;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    if (field.starts_with(kVersionField)) {
      // A second field is refused even when it repeats the same version: "version:1.4.0
      // version:1.4.0" gives none.
      if (version) return std::nullopt;
      version = std::string(field.substr(kVersionField.size()));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return version;
}

UpdateOutcome<void> verify_file(const TrustedSignature& signature, const std::string& path) {
  if (!sodium_ready()) return other_failure("libsodium could not be initialised");
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return other_failure(fmt::format("the package could not be read ({})", std::strerror(errno)));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::array<unsigned char, 64 * 1024> buffer{};
  ssize_t got = 0;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
  // errno is kept before close can overwrite it.
  const int read_error = got < 0 ? errno : 0;
  ::close(fd);
  // A failed read must end here, since the hash of a partly read file would be reported as a wrong
  // signature.
  if (read_error) return other_failure(fmt::format("the package could not be read ({})", std::strerror(read_error)));
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(bytes_of(signature.file_signature), hash.data(), hash.size(),
                                  bytes_of(signature.public_key)) != 0)
    return signature_failure("the signature does not match the file");
  return {};
}

}  // namespace kelbo::update
