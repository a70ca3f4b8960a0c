#pragma once
// What kind of drive holds a path. The Recycle Bin takes files from the computer's own disks only:
// a flash drive, a network share or a RAM disk has no trash that the desktop looks at.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelbo::platform {

enum class DriveType { Fixed, Removable, Remote, Ram, Unknown };

// What the mount table and the block device say about one mount.
struct MountFacts {
  std::string mount_path;         // "/", "/media/ana/STICK"
  std::string fs_type;            // "ext4", "nfs4", "tmpfs", "fuse.sshfs"
  bool system_internal = false;   // GIO's judgement: proc, sysfs, tmpfs, overlay and the like
  bool removable_device = false;  // the kernel marks the block device as removable
};

// The drive type of a mount: RAM file systems, then network file systems, then removable devices
// (also anything the desktop mounts under /media or /run/media), then other system mounts, which
// have no drive type; the rest are fixed disks.
DriveType classify_mount(const MountFacts& mount);

// The drive type of the mount that holds the absolute `path` (or, when it is gone, its nearest
// folder that is there). A path on the same device as the home folder is always fixed: its files
// go to the user's own trash.
DriveType drive_type(const std::filesystem::path& path);

// The mount points of every fixed drive, in mount-table order.
std::vector<std::filesystem::path> fixed_mount_points();

// Whether `path` is `folder` or lies below it, compared name by name ("/mnt/a" does not hold
// "/mnt/ab"). Nothing is looked at on disk.
bool holds_path(const std::filesystem::path& folder, const std::filesystem::path& path);

// The mount points that hold the absolute `paths`, each once, in the order of the paths: for each
// path (its links resolved), the mount point of the mount table that holds it (mount_point_of). No other mount is touched: one whose program ended would answer nothing but
// "Transport endpoint is not connected", and one that hangs would hold the caller.
std::vector<std::filesystem::path> mount_points_holding(const std::vector<std::filesystem::path>& paths);

// Every mount point of the mount table, as the kernel lists it now. Reading the table touches no
// drive, so a drive that hangs or whose program ended cannot hold it up.
std::vector<std::filesystem::path> mount_points();

// The mount point that holds the absolute `path` by name: the longest of `points` that `path` lies
// under, component by component; "/" when none does. The path need not exist.
std::filesystem::path mount_point_of(const std::filesystem::path& path, const std::vector<std::filesystem::path>& points);

// Calls `on_change` from the main loop of the calling thread each time the mount table changes
// (a drive plugged in or taken out), for the life of the process.
void watch_mounts(std::function<void()> on_change);

// What keeps the places a change names out of reach now, if anything: the first of `drives` (mount
// points) that is not mounted or does not answer, else the first folder on the way to one of
// `paths` that cannot be looked into (no permission, a drive that no longer answers). A path that
// is simply not there, under a folder that can be looked into, is within reach.
std::optional<std::filesystem::path> out_of_reach(const std::vector<std::filesystem::path>& drives,
                                                  const std::vector<std::filesystem::path>& paths);

}  // namespace kelbo::platform
