/*
 * Turns the download addresses kept in a file's extended attributes into a short source label and
 * stores it in the file's row. record_download_origin checks the row first, then the file's facts
 * and age, and only then reads the attributes through read_download_origin. That function reduces
 * both addresses to hosts with url_host and lets origin_label_for_host name them. A row whose
 * downloaded_at is set is left alone, so that column is what marks an origin as recorded.
 */
#include "index/download_origin.hpp"

#include <array>
#include <chrono>

#include "db/database.hpp"
#include "index/file_facts.hpp"
#include "index/index_rows.hpp"
#include "platform/xattr.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

struct Source {
  std::string_view host;
  std::string_view label;
};

// Searched in order; a host matches a row when it is the row's host or a sub-domain of it.
constexpr std::array<Source, 10> kSources = {{
    {"messenger.com", "Messenger"},
    {"facebook.com", "Messenger"},
    {"fbcdn.net", "Messenger"},
    {"fbsbx.com", "Messenger"},
    {"mail.google.com", "Gmail"},
    {"mail-attachment.googleusercontent.com", "Gmail"},
    {"drive.google.com", "Google Drive"},
    {"docs.google.com", "Google Drive"},
    {"drive.usercontent.google.com", "Google Drive"},
    {"deped.gov.ph", "DepEd"},
}};

constexpr std::string_view kUnknownSource = "Unknown source";

// The result is a view into `text` and must not outlive it. Text of only white space gives an
// empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A label differs from its host exactly when the host is a known source or starts with "www.".
std::optional<DownloadOrigin> labelled(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  return DownloadOrigin{origin_label_for_host(*host), host};
}

}  // namespace

std::optional<std::string> url_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(scheme_end + 3);
  // The path and query go first, because an '@' or ':' inside them would mislead the two cuts
  // below.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information goes before the port: the colon between a user name and a password would
  // otherwise be taken for the start of the port.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return std::nullopt;
  std::string host(rest);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

std::string origin_label_for_host(std::string_view host) {
  for (const auto& source : kSources) {
    if (host == source.host) return std::string(source.label);
    // The character before the suffix must be a dot, so "m.facebook.com" matches "facebook.com"
    // and "notfacebook.com" does not. The size test keeps that index from falling below zero.
    if (host.size() > source.host.size() && host.ends_with(source.host) &&
        host[host.size() - source.host.size() - 1] == '.')
      return std::string(source.label);
  }
  if (host.starts_with("www.")) return std::string(host.substr(4));
  return std::string(host);
}

std::optional<DownloadOrigin> read_download_origin(const std::filesystem::path& path) {
  auto origin_url = platform::read_xattr(path, kOriginUrlXattr);
  auto referrer_url = platform::read_xattr(path, kReferrerUrlXattr);
  if (!origin_url && !referrer_url) return std::nullopt;
  if ((origin_url && !is_valid_utf8(*origin_url)) || (referrer_url && !is_valid_utf8(*referrer_url)))
    return std::nullopt;

  auto host = origin_url ? url_host(trim(*origin_url)) : std::nullopt;
  auto referrer = referrer_url ? url_host(trim(*referrer_url)) : std::nullopt;

  // A download served by an unlisted file server keeps the label of the listed page that linked to it.
  if (auto own = labelled(host)) {
    // An unlisted host gives way only to a referrer whose label differs from its host. With host
    // "files.example.net", the referrer "mail.google.com" gives "Gmail", while the referrer
    // "example.org" leaves "files.example.net".
    if (own->label != *own->host) return own;
    if (auto via = labelled(referrer); via && via->label != *via->host) return via;
    return own;
  }
  // Without a host of its own the file takes any referrer host, listed or not.
  if (auto via = labelled(referrer)) return via;
  return DownloadOrigin{std::string(kUnknownSource), std::nullopt};
}

Result<bool> record_download_origin(sqlite::Connection& db, const std::filesystem::path& path,
                                    std::int64_t window_seconds) {
  auto text = path_text(path);
  auto unrecorded = [&]() -> sqlite::SqlResult<bool> {
    auto query = db.prepare("SELECT id FROM files WHERE path = ?1 AND downloaded_at IS NULL");
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, text); !bound) return std::unexpected(bound.error());
    return query->step();
  }();
  if (!unrecorded) return std::unexpected(db_read_error(unrecorded.error()));
  // No row means that the path is not indexed or already has its download time.
  if (!*unrecorded) return false;

  auto facts = read_file_facts(path);
  if (!facts) return false;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // With a window of 600, a file created 600 seconds ago still counts and one created 601 seconds
  // ago does not.
  if (now - facts->created > window_seconds) return false;
  auto origin = read_download_origin(path);
  // Nothing is written for a file without a stamp, so a later call within the window looks again.
  if (!origin) return false;

  auto stored = db_execute(db, "UPDATE files SET origin_label = ?2, origin_host = ?3, downloaded_at = ?4 WHERE path = ?1",
                           {text, origin->label, origin->host ? sqlite::Param(*origin->host) : sqlite::Param(nullptr),
                            facts->created});
  if (!stored) return std::unexpected(std::move(stored.error()));
  return true;
}

}  // namespace kelbo
