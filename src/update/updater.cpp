/*
 * Fetches the update manifest, downloads the package it names and runs the installer on the
 * result. Both requests go through one HTTP routine, whose callbacks share a transfer record: they
 * enforce its size cap and stall limit and leave flags that later explain an aborted request. The
 * answer of the manifest check feeds the download, which checks the signature's version, takes a
 * process-wide lock, clears old folders, and writes and verifies the file. The package object then
 * carries both the lock and the folder, so an install must finish while that object is alive. The
 * installer turns the exit status of the process it runs into a failure kind.
 */
#include "update/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "platform/regular_file.hpp"
#include "update/install_helper.hpp"
#include "update/minisign.hpp"

namespace kelbo::update {
namespace {

using Clock = std::chrono::steady_clock;

// One request's limits and where its bytes go.
struct Transfer {
  std::uint64_t cap = 0;
  // Zero turns the stall watch off.
  std::chrono::milliseconds stall{0};
  std::function<bool(const char*, std::size_t)> sink;  // false: the bytes could not be kept
  // Counts only bytes the sink accepted, so after a successful request it is the size of the body.
  std::uint64_t received = 0;
  Clock::time_point last_byte = Clock::now();
  // The callbacks can only tell libcurl to abort, not why; these three flags carry the reason back
  // to http_get.
  bool too_large = false;
  bool stalled = false;
  bool sink_failed = false;
};

// libcurl's write callback. Returning fewer bytes than were offered makes libcurl abort the
// request, which is how both refusals work.
std::size_t take_bytes(char* data, std::size_t size, std::size_t count, void* state) {
  auto& transfer = *static_cast<Transfer*>(state);
  const std::size_t bytes = size * count;
  // Tested before the sink sees the piece, so no more than the cap is ever kept: with a cap of
  // 65536 and 60000 bytes received, a piece of 16384 would make 76384 and is refused whole.
  if (transfer.received + bytes > transfer.cap) {
    transfer.too_large = true;
    return 0;
  }
  if (!transfer.sink(data, bytes)) {
    transfer.sink_failed = true;
    return 0;
  }
  transfer.received += bytes;
  transfer.last_byte = Clock::now();
  return bytes;
}

// libcurl calls this about once a second even while nothing arrives.
int watch_stall(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(state);
  // Measures the silence since the last piece, not the total time, so a slow transfer that keeps
  // moving goes on. Connecting and waiting for the first byte count as silence too.
  if (transfer.stall.count() > 0 && Clock::now() - transfer.last_byte > transfer.stall) {
    transfer.stalled = true;
    return 1;
  }
  return 0;
}

// Whole mebibytes are shown as such, anything else in bytes: 268435456 becomes "256 MiB", while
// 65536 stays "65536 bytes".
std::string size_text(std::uint64_t bytes) {
  return bytes % (1024 * 1024) == 0 ? fmt::format("{} MiB", bytes / (1024 * 1024)) : fmt::format("{} bytes", bytes);
}

// A GET whose body goes to `transfer.sink`; any status of 400 or more fails. `total_seconds`
// bounds the whole request when not zero.
UpdateOutcome<void> http_get(const UpdaterConfig& config, const std::string& url, const char* accept,
                             Transfer& transfer, long total_seconds) {
  // A function-local static, so the global set-up runs once even when threads arrive together, and
  // a failure is remembered for later requests.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return other_failure("the HTTP client could not be initialised");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return other_failure("the HTTP client could not be initialised");
  curl_slist* headers = nullptr;
  if (accept) headers = curl_slist_append(headers, fmt::format("Accept: {}", accept).c_str());
  // libcurl does not copy the header list, so it has to stay alive until the request has been
  // performed. With no Accept value the list is null, which the owner leaves alone.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, config.protocols.c_str());
  // Redirects are held to the same schemes as the first request, so a server cannot send the
  // client on to another protocol.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, config.protocols.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, config.timeout_seconds);
  if (total_seconds > 0) curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, total_seconds);
  if (!config.ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, config.ca_file.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, fmt::format("Kelbo/{}", config.running_version).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // A length announced beyond the cap is refused before the body; an unannounced one is cut off
  // as soon as it passes the cap.
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, take_bytes);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  // The progress callback is off by default; without this line watch_stall would never run.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, watch_stall);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  // Restarts the stall clock, so that time between building the transfer and sending the request
  // is not counted as silence.
  transfer.last_byte = Clock::now();
  const CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) return {};
  // The flags come before libcurl's own text, because an abort by a callback would otherwise be
  // reported only as a write error or an aborted callback.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return other_failure(fmt::format("the reply is larger than {} ({})", size_text(transfer.cap), url));
  if (transfer.stalled)
    return other_failure(fmt::format("no bytes arrived for {} ms ({})", transfer.stall.count(), url));
  if (transfer.sink_failed) return other_failure(fmt::format("the reply could not be saved ({})", url));
  // The error buffer can stay empty; the general text for the code then stands in.
  return other_failure(fmt::format("{} ({})", error_text[0] ? error_text : curl_easy_strerror(code), url));
}

// A key that is absent, null or not text gives none, so the caller treats all three alike.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

UpdateOutcome<std::optional<AvailableUpdate>> check(const Updater& updater) {
  if (updater.config.endpoint.empty()) return other_failure("no update endpoint is configured");
  std::string body;
  Transfer transfer{.cap = updater.config.manifest_cap,
                    .stall = updater.config.stall_timeout,
                    .sink = [&body](const char* data, std::size_t size) {
                      body.append(data, size);
                      return true;
                    }};
  // The timeout bounds the whole manifest request here, on top of the stall limit.
  if (auto fetched = http_get(updater.config, updater.config.endpoint, "application/json", transfer,
                              updater.config.timeout_seconds);
      !fetched)
    return std::unexpected(fetched.error());
  // With exceptions turned off, unreadable text gives a discarded value, which is not an object
  // and so fails the next test.
  auto manifest = nlohmann::json::parse(body, nullptr, false);
  if (!manifest.is_object()) return other_failure("the update manifest is not a JSON object");
  AvailableUpdate update;
  auto version = text_member(manifest, "version");
  auto url = text_member(manifest, "url");
  auto signature = text_member(manifest, "signature");
  // Required even when the version turns out not to be newer; missing notes are accepted.
  if (!version || !url || !signature) return other_failure("the update manifest lacks its version, url or signature");
  update.version = *version;
  update.notes = text_member(manifest, "notes");
  update.url = *url;
  update.signature = *signature;
  // A success that holds nothing, as opposed to the failures above.
  if (!updater.newer(update.version, updater.config.running_version)) return std::nullopt;
  return update;
}

void sweep_downloads(const std::string& download_folder) {
  std::error_code error;
  // A folder that does not exist yet sets the error and gives an empty loop. Only names with the
  // prefix that download uses are removed; other entries stay.
  for (auto& left : std::filesystem::directory_iterator(download_folder, error))
    if (left.path().filename().string().starts_with("update-")) std::filesystem::remove_all(left.path(), error);
}

DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept
    : size(other.size), folder_(std::move(other.folder_)), file_(std::move(other.file_)), held_(std::move(other.held_)) {
  // A moved-from string may keep its text, and the destructor of the emptied object would then
  // delete the folder the new one owns.
  other.folder_.clear();
}

DownloadedPackage::~DownloadedPackage() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // Runs before the members are destroyed, so the folder is gone before the lock is released and a
  // waiting download starts its sweep.
  std::filesystem::remove_all(folder_, ignored);
}

UpdateOutcome<DownloadedPackage> download(const Updater& updater, const AvailableUpdate& update) {
  // The signature binds the version: a genuine signature of another (older) package announced
  // under a newer version is refused before a byte of the package is fetched.
  auto signature = read_signature(update.signature, updater.config.public_key);
  if (!signature) return std::unexpected(signature.error());
  const auto version = signed_version(*signature);
  if (!version) return signature_failure("the signature names no version");
  if (*version != update.version)
    return signature_failure(fmt::format("the signature is for version {}, not {}", *version, update.version));

  if (updater.config.download_folder.empty()) return other_failure("no download folder is configured");
  // One download, and its package, at a time: any folder already there is what a run cut short
  // left behind, and it goes first. A later download waits for the earlier one (and its install)
  // to end, or its sweep would take the earlier one's package away.
  static std::mutex one_download;
  // Tried first without blocking, only so that the wait can be logged before it begins.
  std::unique_lock held(one_download, std::try_to_lock);
  if (!held.owns_lock()) {
    log::target("kelbo_lib::update").info("update: another download is under way, so this one waits for it to end");
    held.lock();
  }
  // Has to stay under the lock, since it removes every matching folder, including one in use.
  sweep_downloads(updater.config.download_folder);
  std::error_code error;
  std::filesystem::create_directories(updater.config.download_folder, error);
  if (error) return other_failure(fmt::format("no folder for the package: {}", error.message()));
  // A fresh folder only this user can enter; the package's name is ours, never the server's.
  std::string folder = (std::filesystem::path(updater.config.download_folder) / "update-XXXXXX").string();
  // Replaces the six X's in place, so `folder` holds the real name afterwards; the folder is
  // created with mode 0700.
  if (!::mkdtemp(folder.data())) return other_failure(fmt::format("no folder for the package ({})", std::strerror(errno)));
  // From here on each early return destroys the package, which removes the folder and then frees
  // the lock.
  DownloadedPackage package(folder, folder + "/kelbo-update.deb", std::move(held));
  // The signature file goes beside the package for the installer, which checks it once more.
  const auto signature_file = base64_decode(update.signature);
  if (!signature_file) return std::unexpected(signature_file.error());
  // O_EXCL makes the open fail if the name already exists, so nothing is overwritten or followed
  // through a link.
  const int signature_fd = ::open(signature_path(package.file()).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (signature_fd < 0) return other_failure(fmt::format("the signature could not be written ({})", std::strerror(errno)));
  // The result is kept until the descriptor is closed, so it is closed on failure as well.
  const auto signature_error = platform::write_bytes(signature_fd, *signature_file);
  ::close(signature_fd);
  if (signature_error) return other_failure(fmt::format("the signature could not be written ({})", signature_error->message()));

  const int fd = ::open(package.file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return other_failure(fmt::format("the package could not be written ({})", std::strerror(errno)));
  Transfer transfer{.cap = updater.config.package_cap,
                    .stall = updater.config.stall_timeout,
                    .sink = [fd](const char* data, std::size_t size) {
                      // write_bytes answers with an error or nothing, while the sink must answer
                      // true for success, hence the negation.
                      return !platform::write_bytes(fd, std::string_view(data, size));
                    }};
  // No total limit: the package may take as long as bytes keep arriving.
  auto fetched = http_get(updater.config, update.url, "application/octet-stream", transfer, 0);
  // The error number is saved at once, because close may change it. Flushing can reveal a write
  // error that the writes themselves did not report.
  const int flush_error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A failed fetch is reported ahead of a failed flush, being the earlier cause.
  if (!fetched) return std::unexpected(fetched.error());
  if (flush_error) return other_failure(fmt::format("the package could not be written ({})", std::strerror(flush_error)));
  package.size = transfer.received;

  // Reads the file back by its path, so what is checked is what was stored, not the bytes as they
  // came in.
  if (auto verified = verify_file(*signature, package.file()); !verified) return std::unexpected(verified.error());
  // Moves the package into the answer; folder and lock go with it, and the local object left
  // behind removes nothing.
  return package;
}

namespace {

// Runs the helper as a separate process and waits for it, so install blocks its caller until the
// helper, and any password dialog, has ended.
class DebianInstaller : public Installer {
 public:
  explicit DebianInstaller(HelperRoute route) : route_(std::move(route)) {}

  std::optional<std::string> installed_version() override {
    // The qualified name reaches the free function; unqualified, the method would call itself. A
    // failed query and an absent package both become none.
    auto installed = update::installed_version();
    return installed ? *installed : std::nullopt;
  }

  UpdateOutcome<void> can_install() override {
    // Checked here so that pkexec's "cannot run" below can only mean the administrator's leave.
    if (::access(route_.helper.c_str(), X_OK) != 0)
      return other_failure(fmt::format("the update helper {} cannot run ({})", route_.helper, std::strerror(errno)));
    // Only asked on the pkexec route; when the helper is run directly, its own check above is
    // enough.
    if (route_.pkexec && ::access(route_.pkexec->c_str(), X_OK) != 0)
      return failure_of(FailureKind::NeedsAdministrator,
                        fmt::format("{} is missing, so the administrator's password cannot be asked for", *route_.pkexec));
    return {};
  }

  UpdateOutcome<void> install(const std::string& package_file, const std::string& version) override {
    // Holds borrowed pointers into the route and the two arguments, all of which outlive the call.
    // On the pkexec route the list is pkexec, helper, file, version; run directly, it starts with
    // the helper.
    std::vector<const char*> argv;
    if (route_.pkexec) argv.push_back(route_.pkexec->c_str());
    for (const char* arg : {route_.helper.c_str(), package_file.c_str(), version.c_str()}) argv.push_back(arg);
    argv.push_back(nullptr);
    gint status = 0;
    GError* spawn_error = nullptr;
    gchar* errors = nullptr;
    // The arguments go to the program as they are, and no search path is used. Only the error
    // output is captured, for the reason text.
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr,
                                  nullptr, nullptr, &errors, &status, &spawn_error);
    // Copied before the two frees below, which release the memory it is taken from.
    std::string reason = spawn_error ? spawn_error->message : last_line(errors ? errors : "");
    if (spawn_error) g_error_free(spawn_error);
    g_free(errors);
    if (!ran) return other_failure(fmt::format("the installer could not start: {}", reason));
    // Ended by a signal, for example, so there is no exit status to read.
    if (!WIFEXITED(status)) return other_failure(fmt::format("the installer did not finish: {}", reason));
    const int exit_status = WEXITSTATUS(status);
    if (exit_status == 0) return {};
    // pkexec's own statuses: the password dialog was closed, or no leave could be had at all (the
    // user may not, or there is no polkit agent to ask).
    if (route_.pkexec && exit_status == 126)
      return failure_of(FailureKind::PasswordNotGiven, fmt::format("the password dialog was closed ({})", reason));
    if (route_.pkexec && exit_status == 127)
      return failure_of(FailureKind::NeedsAdministrator,
                        fmt::format("pkexec could not get the administrator's leave ({})", reason));
    // Statuses 126 and 127 get here only when the helper was run directly; on the pkexec route
    // they were answered above.
    const FailureKind kind = helper_failure(exit_status);
    if (kind == FailureKind::Other) return other_failure(fmt::format("the installer failed: {}", reason));
    return failure_of(kind, fmt::format("the installer refused it: {}", reason));
  }

 private:
  // The last line that is not empty at the end of the text: "a\nb\n" gives "b", and empty text
  // gives empty text.
  static std::string last_line(std::string_view text) {
    while (text.ends_with('\n')) text.remove_suffix(1);
    const auto start = text.rfind('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
  }

  HelperRoute route_;
};

}  // namespace

// Judged by the effective user, since that is what decides whether the helper would run as root.
HelperRoute helper_route(std::string helper) {
  // Root needs no one's leave (and has no polkit agent to ask in a session without a desktop).
  if (::geteuid() == 0) return {std::move(helper), std::nullopt};
  return {std::move(helper), "/usr/bin/pkexec"};
}

std::shared_ptr<Installer> debian_installer(HelperRoute route) {
  return std::make_shared<DebianInstaller>(std::move(route));
}

}  // namespace kelbo::update
