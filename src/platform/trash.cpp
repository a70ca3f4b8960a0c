#include "platform/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "log/log.hpp"
#include "platform/file_steps.hpp"
#include "platform/known_folders.hpp"
#include "platform/mounts.hpp"
#include "platform/regular_file.hpp"

namespace kelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::string_view kInfoGroup = "[Trash Info]";
constexpr std::size_t kLargestInfoFile = 64 * 1024;

// A trash folder and the folder its relative "Path=" values start from.
struct TrashFolder {
  fs::path folder;
  fs::path top;
};

std::vector<TrashFolder> trash_folders(const TrashPlaces& places) {
  std::vector<TrashFolder> folders{{places.data_home / "Trash", places.data_home}};
  auto uid = std::to_string(::getuid());
  for (const auto& top : places.drive_tops) {
    for (auto folder : {top / ".Trash" / uid, top / (".Trash-" + uid)}) {
      folder = folder.lexically_normal();
      if (std::ranges::none_of(folders, [&](const auto& known) { return known.folder == folder; }))
        folders.push_back({std::move(folder), top});
    }
  }
  return folders;
}

// The device of `path`, or of its nearest folder that is there; none when it cannot be reached.
std::optional<dev_t> device_of(fs::path path) {
  struct stat facts {};
  while (::stat(path.c_str(), &facts) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || !path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
  return facts.st_dev;
}

struct InfoFields {
  std::optional<std::string> path;
  std::optional<std::string> deletion_date;
};

// The two keys of the "[Trash Info]" group.
InfoFields read_info_fields(const fs::path& info_file) {
  std::string text = read_regular_file(info_file, Links::Refuse, kLargestInfoFile).value_or(std::string());
  InfoFields fields;
  bool in_group = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_group = line == kInfoGroup;
    } else if (in_group && line.starts_with("Path=")) {
      fields.path = line.substr(5);
    } else if (in_group && line.starts_with("DeletionDate=")) {
      fields.deletion_date = line.substr(13);
    }
  }
  return fields;
}

// "2026-03-14T09:26:53", local time without zone, as Unix seconds.
std::optional<std::int64_t> parse_deletion_date(const std::string& text) {
  std::tm local{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
  if (!end || *end != '\0') return std::nullopt;
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::optional<std::string> unescape(const std::string& escaped) {
  std::unique_ptr<char, decltype(&g_free)> bytes(g_uri_unescape_string(escaped.c_str(), nullptr), g_free);
  if (!bytes) return std::nullopt;
  return std::string(bytes.get());
}

// The path an info file names, made absolute from the folder its trash belongs to.
std::optional<fs::path> original_path(const TrashFolder& trash, const InfoFields& fields) {
  if (!fields.path) return std::nullopt;
  auto original = unescape(*fields.path);
  if (!original || original->empty()) return std::nullopt;
  auto path = (original->front() == '/' ? fs::path(*original) : trash.top / *original).lexically_normal();
  if (!path.has_filename()) return std::nullopt;
  return path;
}

fs::path info_file_of(const TrashFolder& trash, const std::string& entry) {
  return trash.folder / "info" / (entry + std::string(kInfoSuffix));
}

std::optional<TrashItem> read_item(const TrashFolder& trash, const std::string& entry) {
  auto file = trash.folder / "files" / entry;
  auto info_file = info_file_of(trash, entry);
  struct stat item_facts {};
  struct stat info_facts {};
  if (::lstat(file.c_str(), &item_facts) != 0 || ::stat(info_file.c_str(), &info_facts) != 0) return std::nullopt;
  auto fields = read_info_fields(info_file);
  auto path = original_path(trash, fields);
  if (!path) return std::nullopt;
  auto deleted = fields.deletion_date ? parse_deletion_date(*fields.deletion_date) : std::nullopt;
  return TrashItem{file.string(), path->filename().string(), path->parent_path().string(),
                   deleted.value_or(static_cast<std::int64_t>(info_facts.st_mtime))};
}

// The entries of one trash folder (the names of its info files without ".trashinfo") in name
// order; a trash folder that is not there has none.
std::expected<std::vector<std::string>, std::error_code> info_entries(const TrashFolder& trash) {
  std::error_code error;
  fs::directory_iterator listing(trash.folder / "info", error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
  std::vector<std::string> entries;
  for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
    auto name = listing->path().filename().string();
    if (name.size() > kInfoSuffix.size() && name.ends_with(kInfoSuffix))
      entries.push_back(name.substr(0, name.size() - kInfoSuffix.size()));
  }
  if (error) return std::unexpected(error);
  std::ranges::sort(entries);
  return entries;
}

// One trash folder that cannot be read must not hide the others: it is passed over, and said so.
UnreadableTrash pass_over(const TrashFolder& trash, const std::error_code& error) {
  log::target("kelbo_lib::ops").warn("trash: {} cannot be read ({}); passed over", trash.folder.string(), error.message());
  return {trash.folder, trash.top, error.message()};
}

TrashFailureCause failure_cause(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY)) return TrashFailureCause::Busy;
  // EACCES and EPERM of the rename into the trash: GIO keeps no errno, only its own code.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) return TrashFailureCause::PermissionDenied;
  // GIO answers "not supported" when it can neither find nor make a trash folder on the drive.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return TrashFailureCause::NoTrashOnDrive;
  return TrashFailureCause::Other;
}

std::expected<void, TrashFailure> trash_send(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool sent = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (sent) return {};
  TrashFailure failure{failure_cause(error), error->message};
  g_error_free(error);
  return std::unexpected(std::move(failure));
}

TrashListing trash_list(const TrashPlaces& places) {
  TrashListing listing;
  for (const auto& trash : trash_folders(places)) {
    auto entries = info_entries(trash);
    if (!entries) {
      listing.unreadable.push_back(pass_over(trash, entries.error()));
      continue;
    }
    for (const auto& entry : *entries)
      if (auto item = read_item(trash, entry)) listing.items.push_back(std::move(*item));
  }
  return listing;
}

std::size_t trash_drop_orphan_info(const TrashPlaces& places, const fs::path& original) {
  const auto wanted = original.lexically_normal();
  std::size_t dropped = 0;
  for (const auto& trash : trash_folders(places)) {
    auto entries = info_entries(trash);
    if (!entries) {
      pass_over(trash, entries.error());
      continue;
    }
    for (const auto& entry : *entries) {
      auto info_file = info_file_of(trash, entry);
      if (original_path(trash, read_info_fields(info_file)) != wanted) continue;
      // Only an item that is certainly gone: one that cannot be looked at now may still be there.
      struct stat item {};
      if (::lstat((trash.folder / "files" / entry).c_str(), &item) == 0 || errno != ENOENT) continue;
      if (::unlink(info_file.c_str()) == 0) ++dropped;
    }
  }
  return dropped;
}

std::expected<TrashItemSize, std::string> trash_item_size(const std::string& id) {
  std::error_code error;
  auto status = fs::status(id, error);
  if (error) return std::unexpected(error.message());
  if (!fs::is_directory(status)) {
    auto bytes = fs::file_size(id, error);
    if (error) return std::unexpected(error.message());
    return TrashItemSize{false, bytes};
  }
  std::uint64_t entries = 0;
  for (fs::directory_iterator listing(id, error); !error && listing != fs::directory_iterator(); listing.increment(error))
    ++entries;
  if (error) return std::unexpected(error.message());
  return TrashItemSize{true, entries};
}

std::expected<void, std::string> trash_restore(const TrashItem& item, const std::string& name,
                                               const std::function<void()>& before_placeholder) {
  auto target = fs::path(item.folder) / name;
  std::error_code ignored;
  fs::create_directories(item.folder, ignored);  // a failure shows in the rename
  // Never over a file that is there, also on drives that refuse the no-replace flag (FAT, exFAT).
  if (auto back = rename_no_replace({AT_FDCWD, item.id}, {AT_FDCWD, target}, before_placeholder); !back)
    return std::unexpected(back.error().message());
  auto file = fs::path(item.id);
  fs::remove(file.parent_path().parent_path() / "info" / (file.filename().string() + std::string(kInfoSuffix)), ignored);
  return {};
}

class FreedesktopTrash final : public RecycleBin {
 public:
  explicit FreedesktopTrash(std::function<TrashPlaces()> places) : places_(std::move(places)) {}
  std::expected<void, TrashFailure> send(const fs::path& path) override { return trash_send(path); }
  TrashListing list() override { return trash_list(places_()); }
  std::expected<TrashItemSize, std::string> item_size(const std::string& id) override { return trash_item_size(id); }
  std::expected<void, std::string> restore(const TrashItem& item, const std::string& name,
                                           const std::function<void()>& before_placeholder) override {
    return trash_restore(item, name, before_placeholder);
  }
  std::size_t drop_orphan_info(const fs::path& original) override {
    return trash_drop_orphan_info(places_(), original);
  }

 private:
  std::function<TrashPlaces()> places_;
};

// The drives whose trash is read: every fixed drive, or in test mode only the test's own (those
// that hold its roots and its data folder), so that a test run never depends on, or waits for,
// what else the machine has mounted.
std::vector<fs::path> desktop_drive_tops(const fs::path& data_home) {
  const char* test_roots = std::getenv("KELBO_ROOTS");
  if (!test_roots) return fixed_mount_points();
  std::vector<fs::path> own;
  for (auto& folder : test_root_folders(test_roots)) own.emplace_back(std::move(folder));
  own.push_back(data_home);
  return mount_points_holding(own);
}

}  // namespace

bool may_hold(const UnreadableTrash& trash, const fs::path& original) {
  struct stat top {};
  auto sent_from = device_of(original.parent_path());
  if (::stat(trash.top.c_str(), &top) == 0 && sent_from) return top.st_dev == *sent_from;
  return holds_path(trash.top, original);
}

std::unique_ptr<RecycleBin> trash_in(std::function<TrashPlaces()> places) {
  return std::make_unique<FreedesktopTrash>(std::move(places));
}

RecycleBin& desktop_recycle_bin() {
  static FreedesktopTrash trash([] {
    fs::path data_home = g_get_user_data_dir();
    return TrashPlaces{data_home, desktop_drive_tops(data_home)};
  });
  return trash;
}

}  // namespace kelbo::platform
