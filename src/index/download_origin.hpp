#pragma once
// Where a downloaded file came from. Browsers note the address of a download and of the page that
// linked to it in the file's extended attributes; the index turns the address into a short label
// ("Messenger", "Gmail", "Google Drive", "DepEd", else the host) and records it once per file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "error/error.hpp"

namespace kelbo {

inline constexpr const char* kOriginUrlXattr = "user.xdg.origin.url";
inline constexpr const char* kReferrerUrlXattr = "user.xdg.referrer.url";

struct DownloadOrigin {
  std::string label;                // a source label, a host, or "Unknown source"
  std::optional<std::string> host;  // the host the label came from

  bool operator==(const DownloadOrigin&) const = default;
};

// The origin of a file that carries a download stamp (either attribute present, all present ones
// valid UTF-8), else none. Also the test of whether a file carries a stamp at all. Never fails.
std::optional<DownloadOrigin> read_download_origin(const std::filesystem::path& path);

// The host of a URL in lower case: no scheme, user information, port, path, query or fragment.
std::optional<std::string> url_host(std::string_view url);

// The label of a known source, else the host without a leading "www.".
std::string origin_label_for_host(std::string_view host);

// Stores the origin of an indexed file that has none yet and was created at most `window_seconds`
// ago, with its creation time as the download time; answers whether it stored one. An origin is
// recorded once and never changed. The caller holds the database lock.
Result<bool> record_download_origin(sqlite::Connection& db, const std::filesystem::path& path,
                                    std::int64_t window_seconds);

}  // namespace kelbo
