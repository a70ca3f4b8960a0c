#include "platform/mounts.hpp"

#include <gio/gunixmounts.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>

namespace kelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> kRamFileSystems = {"tmpfs", "ramfs"};

constexpr std::array<std::string_view, 16> kNetworkFileSystems = {
    "nfs",       "nfs4",   "cifs",         "smb3",        "smbfs",          "ncpfs",           "afs",
    "9p",        "ceph",   "glusterfs",    "lustre",      "davfs",          "fuse.sshfs",      "fuse.rclone",
    "fuse.s3fs", "fuse.gvfsd-fuse"};

constexpr std::array<std::string_view, 2> kRemovableMountFolders = {"/media/", "/run/media/"};

struct MountEntryFree {
  void operator()(GUnixMountEntry* entry) const { g_unix_mount_free(entry); }
};
using MountEntry = std::unique_ptr<GUnixMountEntry, MountEntryFree>;

bool one_of(std::string_view value, std::span<const std::string_view> list) {
  return std::ranges::find(list, value) != list.end();
}

// The kernel's removable flag of a block device ("/dev/sdb1"); a partition answers for its disk.
bool block_device_removable(std::string_view device_path) {
  if (!device_path.starts_with("/dev/")) return false;
  std::error_code error;
  auto device = fs::canonical(fs::path(device_path), error);  // "/dev/mapper/x" -> "/dev/dm-0"
  if (error) return false;
  auto sys = fs::path("/sys/class/block") / device.filename();
  auto disk = fs::exists(sys / "partition", error) ? fs::canonical(sys, error).parent_path() : sys;
  if (error) return false;
  std::ifstream flag(disk / "removable");
  char value = '0';
  flag >> value;
  return value == '1';
}

MountFacts facts_of(GUnixMountEntry* entry) {
  MountFacts facts;
  facts.mount_path = g_unix_mount_get_mount_path(entry);
  facts.fs_type = g_unix_mount_get_fs_type(entry);
  facts.system_internal = g_unix_mount_is_system_internal(entry);
  facts.removable_device = block_device_removable(g_unix_mount_get_device_path(entry));
  return facts;
}

// Every mount of the mount table, in its order; reading the table touches none of them.
std::vector<MountFacts> mount_table() {
  std::vector<MountFacts> table;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* item = mounts; item; item = item->next) table.push_back(facts_of(static_cast<GUnixMountEntry*>(item->data)));
  g_list_free_full(mounts, [](gpointer entry) { g_unix_mount_free(static_cast<GUnixMountEntry*>(entry)); });
  return table;
}

bool on_home_device(const struct stat& file) {
  struct stat home {};
  return ::stat(g_get_home_dir(), &home) == 0 && home.st_dev == file.st_dev;
}

// The folder that cannot be looked into on the way to `path`, or none when its folder (or, when
// that is gone, the nearest folder above it that is there) can be. Only folders are looked at: a
// look at a name on a drive that ignores capitals is remembered for a moment under every spelling,
// and would make a name that a rename just freed seem taken.
std::optional<fs::path> unseen_folder(const fs::path& path) {
  for (auto place = path.parent_path();; place = place.parent_path()) {
    struct stat facts {};
    if (::stat(place.c_str(), &facts) == 0)
      return ::access(place.c_str(), X_OK) == 0 ? std::nullopt : std::optional<fs::path>(place);
    if (errno != ENOENT && errno != ENOTDIR) return place;
    if (!place.has_relative_path()) return std::nullopt;
  }
}

}  // namespace

DriveType classify_mount(const MountFacts& mount) {
  if (one_of(mount.fs_type, kRamFileSystems)) return DriveType::Ram;
  if (one_of(mount.fs_type, kNetworkFileSystems)) return DriveType::Remote;
  auto folder = mount.mount_path + "/";
  bool desktop_mount = std::ranges::any_of(kRemovableMountFolders, [&](auto prefix) { return folder.starts_with(prefix); });
  if (mount.removable_device || desktop_mount) return DriveType::Removable;
  if (mount.system_internal) return DriveType::Unknown;
  return DriveType::Fixed;
}

DriveType drive_type(const fs::path& path) {
  // A path whose file is gone lies on the drive of its nearest folder that is there.
  auto place = path;
  struct stat file {};
  while (::stat(place.c_str(), &file) != 0) {
    if (!place.has_relative_path()) return DriveType::Unknown;
    place = place.parent_path();
  }
  if (on_home_device(file)) return DriveType::Fixed;
  MountEntry mount(g_unix_mount_for(place.c_str(), nullptr));
  if (!mount) return DriveType::Unknown;
  return classify_mount(facts_of(mount.get()));
}

std::vector<fs::path> mount_points() {
  std::vector<fs::path> points;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* item = mounts; item; item = item->next)
    points.emplace_back(g_unix_mount_get_mount_path(static_cast<GUnixMountEntry*>(item->data)));
  g_list_free_full(mounts, [](gpointer entry) { g_unix_mount_free(static_cast<GUnixMountEntry*>(entry)); });
  return points;
}

fs::path mount_point_of(const fs::path& path, const std::vector<fs::path>& points) {
  fs::path best = "/";
  std::size_t best_depth = 0;
  for (const auto& point : points) {
    auto depth = static_cast<std::size_t>(std::distance(point.begin(), point.end()));
    if (depth > best_depth && holds_path(point, path)) {
      best = point;
      best_depth = depth;
    }
  }
  return best;
}

void watch_mounts(std::function<void()> on_change) {
  // The monitor and the handler stay for the life of the process, as the mount table does.
  auto* handler = new std::function<void()>(std::move(on_change));
  g_signal_connect(g_unix_mount_monitor_get(), "mounts-changed",
                   G_CALLBACK(+[](GUnixMountMonitor*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
                   handler);
}

std::optional<fs::path> out_of_reach(const std::vector<fs::path>& drives, const std::vector<fs::path>& paths) {
  const auto points = mount_points();
  for (const auto& drive : drives) {
    struct stat facts {};
    if (std::ranges::find(points, drive) == points.end() || ::stat(drive.c_str(), &facts) != 0) return drive;
  }
  for (const auto& path : paths)
    if (auto unseen = unseen_folder(path)) return unseen;
  return std::nullopt;
}

std::vector<fs::path> fixed_mount_points() {
  std::vector<fs::path> points;
  for (const auto& facts : mount_table())
    if (classify_mount(facts) == DriveType::Fixed) points.emplace_back(facts.mount_path);
  return points;
}

bool holds_path(const fs::path& folder, const fs::path& path) {
  auto [rest, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return rest == folder.end() || (rest->empty() && std::next(rest) == folder.end());
}

std::vector<fs::path> mount_points_holding(const std::vector<fs::path>& paths) {
  const auto points = mount_points();
  std::vector<fs::path> holders;
  for (const auto& path : paths) {
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    auto holder = mount_point_of(resolved, points);
    if (std::ranges::find(holders, holder) == holders.end()) holders.push_back(std::move(holder));
  }
  return holders;
}

}  // namespace kelbo::platform
