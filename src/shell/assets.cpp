/*
 * Answers page requests from a table of compressed files held in memory. serve_asset looks the
 * path up, walks the fallbacks on a miss, and builds the response from whichever file was found.
 * HTML pages also get the policy text, built afresh for each response from a copy extended with
 * the hashes that apply to that page.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "log/log.hpp"

namespace kelbo {
namespace {

// The binary search relies on the table being sorted by the same string_view order; in an unsorted
// table, present files could be missed.
const EmbeddedFile* find_file(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                             [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  if (it == table.files.end() || it->path != path) return nullptr;
  return &*it;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Takes the policy by value, so the hashes added for one page never reach the caller's policy or
// the next page.
CspPolicy with_hashes(const AssetTable& table, CspPolicy policy, std::string_view page) {
  auto add = [&](CspHashKind kind, std::string_view source) {
    const char* directive = kind == CspHashKind::Script ? "script-src" : "style-src";
    for (auto& d : policy)
      if (d.name == directive) {
        d.sources.emplace_back(source);
        return;
      }
    // A directive the policy lacks is appended with this hash as its first source; later hashes of
    // that kind then find it and join it.
    policy.push_back({directive, {std::string(source)}});
  };
  for (auto& hash : table.hashes) add(hash.kind, hash.source);
  // The table's own hashes go to every page, these only to the page whose path matches exactly.
  for (auto& entry : table.page_hashes)
    if (entry.page == page)
      for (auto& hash : entry.inline_hashes) add(hash.kind, hash.source);
  return policy;
}

}  // namespace

// Directives a with sources x and y, then b with z, give "a x y; b z".
std::string csp_text(const CspPolicy& policy) {
  std::string text;
  for (auto& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (auto& source : directive.sources) text += " " + source;
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> read_asset(const AssetTable& table, std::string_view path) {
  const EmbeddedFile* file = find_file(table, path);
  if (!file) return std::nullopt;
  // The stored size is the decoder's whole room: a stream that decodes to more fails and counts as
  // not found, and one that decodes to less is trimmed below.
  std::vector<std::uint8_t> decoded(file->decoded_size);
  std::size_t decoded_size = decoded.size();
  if (BrotliDecoderDecompress(file->brotli.size(), file->brotli.data(), &decoded_size, decoded.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  decoded.resize(decoded_size);
  return decoded;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".json", "application/json"},
  };
  // The match is case-sensitive. The order of the entries does not matter, as no listed extension
  // is the ending of another.
  for (auto& [ext, type] : types)
    if (ends_with(path, ext)) return std::string(type);
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, const CspPolicy& policy, std::string_view request_path) {
  auto& log = log::target("kelbo_lib");
  std::string path = request_path.empty() || request_path == "/" ? "/index.html" : std::string(request_path);
  std::optional<std::vector<std::uint8_t>> body = read_asset(table, path);
  if (!body) {
    // For "/settings" the tries after the exact path are "/settings.html", "/settings/index.html"
    // and "/index.html".
    const std::string candidates[] = {path + ".html", path + "/index.html", "/index.html"};
    const char* formats[] = {"Asset `{}` not found; fallback to {}.html", "Asset `{}` not found; fallback to {}/index.html",
                             "Asset `{}` not found; fallback to index.html"};
    for (std::size_t i = 0; i < 3 && !body; ++i) {
      // The path is passed twice because the first two formats have two places; the third leaves
      // the extra argument unused.
      log.debug(fmt::runtime(formats[i]), request_path, request_path);
      body = read_asset(table, candidates[i]);
      // From here on the path is that of the file found, so the content type and the page hashes
      // fit the body, not the request.
      if (body) path = candidates[i];
    }
  }
  AssetResponse response;
  if (!body) {
    // Reached only when "/index.html" cannot be read either.
    response.status = 500;
    response.content_type = "text/plain";
    std::string text = fmt::format("asset not found: {}", request_path);
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.content_type = content_type_for(path);
  response.body = std::move(*body);
  if (ends_with(path, ".html")) response.csp = csp_text(with_hashes(table, policy, path));
  return response;
}

}  // namespace kelbo
