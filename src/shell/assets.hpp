#pragma once
// The page's files, carried inside the program: each a Brotli stream, decoded per request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

struct EmbeddedFile {
  std::string_view path;  // begins with "/", matched exactly
  std::span<const unsigned char> brotli;
  std::size_t decoded_size;
};

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // "'sha256-<base64>'"
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> inline_hashes;
};

struct AssetTable {
  std::span<const EmbeddedFile> files;  // sorted by path
  std::span<const CspHash> hashes;      // hashes of the page's script files
  std::span<const PageHashes> page_hashes;
};

// The table generated from the page's build output when the program is built.
const AssetTable& embedded_assets();

// One directive of the content security policy and its sources, in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using CspPolicy = std::vector<CspDirective>;

std::string csp_text(const CspPolicy& policy);

// Decoded bytes of the file stored under exactly `path`, or nothing.
std::optional<std::vector<std::uint8_t>> read_asset(const AssetTable& table, std::string_view path);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> csp;  // only for pages
};

// Answers a request under the application's own origin: the file, else the fallbacks
// ".html", "/index.html" and finally "/index.html"; pages carry the policy with the hashes.
AssetResponse serve_asset(const AssetTable& table, const CspPolicy& policy, std::string_view path);

std::string content_type_for(std::string_view path);

}  // namespace kelbo
