#include "platform/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "platform/file_steps.hpp"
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

std::optional<TrashItem> read_item(const TrashFolder& trash, const std::string& entry) {
  auto file = trash.folder / "files" / entry;
  auto info_file = trash.folder / "info" / (entry + std::string(kInfoSuffix));
  struct stat item_facts {};
  struct stat info_facts {};
  if (::lstat(file.c_str(), &item_facts) != 0 || ::stat(info_file.c_str(), &info_facts) != 0) return std::nullopt;
  auto fields = read_info_fields(info_file);
  if (!fields.path) return std::nullopt;
  auto original = unescape(*fields.path);
  if (!original || original->empty()) return std::nullopt;
  auto path = (original->front() == '/' ? fs::path(*original) : trash.top / *original).lexically_normal();
  if (!path.has_filename()) return std::nullopt;
  auto deleted = fields.deletion_date ? parse_deletion_date(*fields.deletion_date) : std::nullopt;
  return TrashItem{file.string(), path.filename().string(), path.parent_path().string(),
                   deleted.value_or(static_cast<std::int64_t>(info_facts.st_mtime))};
}

// The items of one trash folder in name order; a missing folder has none.
std::expected<void, std::string> list_folder(const TrashFolder& trash, std::vector<TrashItem>& items) {
  auto info = trash.folder / "info";
  std::error_code error;
  fs::directory_iterator listing(info, error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
  if (error) return std::unexpected(fmt::format("{}: {}", info.string(), error.message()));
  std::vector<std::string> entries;
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) return std::unexpected(fmt::format("{}: {}", info.string(), error.message()));
    auto name = listing->path().filename().string();
    if (name.size() > kInfoSuffix.size() && name.ends_with(kInfoSuffix))
      entries.push_back(name.substr(0, name.size() - kInfoSuffix.size()));
  }
  if (error) return std::unexpected(fmt::format("{}: {}", info.string(), error.message()));
  std::ranges::sort(entries);
  for (const auto& entry : entries)
    if (auto item = read_item(trash, entry)) items.push_back(std::move(*item));
  return {};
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

std::expected<std::vector<TrashItem>, std::string> trash_list(const TrashPlaces& places) {
  std::vector<TrashItem> items;
  for (const auto& trash : trash_folders(places))
    if (auto listed = list_folder(trash, items); !listed) return std::unexpected(listed.error());
  return items;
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
  std::expected<std::vector<TrashItem>, std::string> list() override { return trash_list(places_()); }
  std::expected<TrashItemSize, std::string> item_size(const std::string& id) override { return trash_item_size(id); }
  std::expected<void, std::string> restore(const TrashItem& item, const std::string& name,
                                           const std::function<void()>& before_placeholder) override {
    return trash_restore(item, name, before_placeholder);
  }

 private:
  std::function<TrashPlaces()> places_;
};

}  // namespace

std::unique_ptr<RecycleBin> trash_in(std::function<TrashPlaces()> places) {
  return std::make_unique<FreedesktopTrash>(std::move(places));
}

RecycleBin& desktop_recycle_bin() {
  static FreedesktopTrash trash([] { return TrashPlaces{g_get_user_data_dir(), fixed_mount_points()}; });
  return trash;
}

}  // namespace kelbo::platform
