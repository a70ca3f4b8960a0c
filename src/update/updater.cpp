#include "update/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "update/minisign.hpp"

namespace kelbo::update {
namespace {

struct SemVer {
  std::vector<std::uint64_t> numbers;  // major, minor, patch
  std::string pre_release;
};

std::optional<SemVer> read_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  SemVer version;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (version.numbers.size() != 3) return std::nullopt;
  return version;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// The body of a successful GET, or the failure's text; any status of 400 or more fails.
UpdateOutcome<std::string> http_get(const UpdaterConfig& config, const std::string& url, const char* accept) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return other_failure("the HTTP client could not be initialised");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return other_failure("the HTTP client could not be initialised");
  std::string body;
  curl_slist* headers = nullptr;
  if (accept) headers = curl_slist_append(headers, fmt::format("Accept: {}", accept).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, config.protocols.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, config.protocols.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, config.timeout_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, fmt::format("Kelbo/{}", config.running_version).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK)
    return other_failure(fmt::format("{} ({})", error_text[0] ? error_text : curl_easy_strerror(code), url));
  return body;
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

bool is_newer_version(const std::string& announced, const std::string& running) {
  auto next = read_version(announced);
  auto now = read_version(running);
  if (!next || !now) return false;
  if (next->numbers != now->numbers) return next->numbers > now->numbers;
  if (next->pre_release.empty() != now->pre_release.empty()) return next->pre_release.empty();
  return next->pre_release > now->pre_release;
}

UpdateOutcome<std::optional<AvailableUpdate>> check(const Updater& updater) {
  if (updater.config.endpoint.empty()) return other_failure("no update endpoint is configured");
  auto body = http_get(updater.config, updater.config.endpoint, "application/json");
  if (!body) return std::unexpected(body.error());
  auto manifest = nlohmann::json::parse(*body, nullptr, false);
  if (!manifest.is_object()) return other_failure("the update manifest is not a JSON object");
  AvailableUpdate update;
  auto version = text_member(manifest, "version");
  auto url = text_member(manifest, "url");
  auto signature = text_member(manifest, "signature");
  if (!version || !url || !signature) return other_failure("the update manifest lacks its version, url or signature");
  update.version = *version;
  update.notes = text_member(manifest, "notes");
  update.url = *url;
  update.signature = *signature;
  if (!updater.newer(update.version, updater.config.running_version)) return std::nullopt;
  return update;
}

UpdateOutcome<std::string> download(const Updater& updater, const AvailableUpdate& update) {
  auto bytes = http_get(updater.config, update.url, "application/octet-stream");
  if (!bytes) return std::unexpected(bytes.error());
  if (auto verified = verify_minisign(*bytes, update.signature, updater.config.public_key); !verified)
    return std::unexpected(verified.error());
  return bytes;
}

namespace {

class DebianInstaller : public Installer {
 public:
  DebianInstaller(std::string work_folder, std::function<void()> restart)
      : work_folder_(std::move(work_folder)), restart_(std::move(restart)) {}

  UpdateOutcome<void> install(const std::string& package) override {
    std::error_code error;
    std::filesystem::create_directories(work_folder_, error);
    // A fresh folder only this user can enter; the package's name is ours, never the server's.
    std::string folder = (std::filesystem::path(work_folder_) / "update-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return other_failure(fmt::format("no folder for the package ({})", errno));
    const std::string file = folder + "/kelbo-update.deb";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return other_failure(fmt::format("the package could not be written ({})", errno));
    std::size_t written = 0;
    while (written < package.size()) {
      ssize_t n = ::write(fd, package.data() + written, package.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    const bool complete = written == package.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete) return other_failure("the package could not be written");

    const char* argv[] = {"pkexec", "/usr/bin/dpkg", "-i", file.c_str(), nullptr};
    gint status = 0;
    GError* spawn_error = nullptr;
    gchar* errors = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  nullptr, &errors, &status, &spawn_error);
    std::string reason = spawn_error ? spawn_error->message : (errors ? errors : "");
    if (spawn_error) g_error_free(spawn_error);
    g_free(errors);
    std::filesystem::remove_all(folder, error);
    if (!ran) return other_failure(fmt::format("the installer could not start: {}", reason));
    if (!g_spawn_check_wait_status(status, nullptr))
      return other_failure(fmt::format("the installer failed: {}", reason));
    restart_();
    return {};
  }

 private:
  std::string work_folder_;
  std::function<void()> restart_;
};

}  // namespace

std::shared_ptr<Installer> debian_installer(std::string work_folder, std::function<void()> restart) {
  return std::make_shared<DebianInstaller>(std::move(work_folder), std::move(restart));
}

}  // namespace kelbo::update
