#pragma once
// The desktop's Recycle Bin: the freedesktop Trash. Files are sent with GIO's g_file_trash. The
// trash is read directly, because listing trash:/// needs gvfs and a session bus: the user's own
// trash under $XDG_DATA_HOME/Trash and ".Trash/$uid" or ".Trash-$uid" at the top of each fixed
// drive, each with "info/<name>.trashinfo" (the original path, URI-escaped, and the local time
// of deletion) beside "files/<name>".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelbo::platform {

// Why a send failed, as far as the user's next step differs.
enum class TrashFailureCause {
  Other,
  Busy,  // the system answered that the file is busy
  // The file or its folder cannot be changed (an immutable file, a folder without write
  // permission): waiting does not help, the file's permissions do.
  PermissionDenied,
  // The drive has no trash folder and none can be made there (a fixed drive whose top folder
  // refuses ".Trash-<uid>"): trying again cannot help.
  NoTrashOnDrive,
};

struct TrashFailure {
  TrashFailureCause cause = TrashFailureCause::Other;
  std::string text;  // the system's own words, for the log
};

// One item in the trash.
struct TrashItem {
  std::string id;        // where the item lies in the trash; names it to the size and restore calls
  std::string name;      // the name the file had, as bytes
  std::string folder;    // the folder it was deleted from, as bytes
  std::int64_t deleted;  // when, in Unix seconds
};

// A file's size in bytes, or a folder's number of entries.
struct TrashItemSize {
  bool folder = false;
  std::uint64_t count = 0;
};

// A trash folder that a listing passed over because it exists but cannot be read: the Trash of a
// FUSE drive whose program ended answers "Transport endpoint is not connected" to everything, and a
// ".Trash" made by someone else may refuse to be read.
struct UnreadableTrash {
  std::filesystem::path folder;  // the trash folder
  std::filesystem::path top;     // the folder whose files it holds: a drive's top, or the data folder
  std::string text;              // the system's own words
};

// What a listing found: the items of every trash folder it could read (each folder's items in
// name order), and the folders it passed over.
struct TrashListing {
  std::vector<TrashItem> items;
  std::vector<UnreadableTrash> unreadable;
};

// Whether a file sent to the trash from `original` may lie in `trash`: the folder it was sent
// from is on the device of the trash folder's top. Where either device cannot be read (the drive
// of a FUSE program that ended), whether `original` lies under that top.
bool may_hold(const UnreadableTrash& trash, const std::filesystem::path& original);

// What the journal asks of the Recycle Bin. A small interface, so that tests can watch the real one
// and make it fail where the desktop would.
class RecycleBin {
 public:
  virtual ~RecycleBin() = default;

  virtual std::expected<void, TrashFailure> send(const std::filesystem::path& path) = 0;

  // Every item of the trash folders that can be read. One that cannot be read is passed over,
  // logged and named in the answer; the others are listed all the same. An info file without its
  // item (a trash or a restore cut short leaves one), or one whose path cannot be read, is no item.
  virtual TrashListing list() = 0;

  virtual std::expected<TrashItemSize, std::string> item_size(const std::string& id) = 0;

  // Puts the item back into its folder (made again when it is gone) under `name`, never over
  // anything that is there, and drops its info file. On a drive that can only rename onto an
  // empty file made first (FAT, exFAT), `before_placeholder` is called just before that file is
  // made, so that the caller can note it where a restart will find it.
  virtual std::expected<void, std::string> restore(const TrashItem& item, const std::string& name,
                                                   const std::function<void()>& before_placeholder) = 0;

  // Removes the info files left without their item by a trash or a restore of `original` that was
  // cut short: every "info/*.trashinfo" whose path is exactly `original` and whose item in "files/"
  // is gone. Answers how many it removed; trash folders that cannot be read are passed over.
  virtual std::size_t drop_orphan_info(const std::filesystem::path& original) = 0;
};

// Where trash folders are looked for: the user's own "Trash" in the data folder (whose relative
// "Path=" values start from that folder), and ".Trash/$uid" and ".Trash-$uid" at the top of
// each drive named.
struct TrashPlaces {
  std::filesystem::path data_home;
  std::vector<std::filesystem::path> drive_tops;
};

// The freedesktop Trash in the places `places` answers, asked anew for each listing. Sending is
// GIO's and goes wherever the desktop puts a file's trash.
std::unique_ptr<RecycleBin> trash_in(std::function<TrashPlaces()> places);

// The freedesktop Trash of this user: the data folder's trash and that of every fixed drive
// mounted at the time of each listing. In test mode (KELBO_ROOTS set) the drives are the test's
// own, those that hold its roots and its data folder, whatever else the machine has mounted.
RecycleBin& desktop_recycle_bin();

}  // namespace kelbo::platform
