#pragma once
// File-system situations that moves meet on real machines: a second file system (so a rename
// crosses file systems), one that cannot keep user attributes, and a folder whose files cannot be
// removed. Each needs privileges; a test calls GTEST_SKIP when `ready()` is false.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kelbo::testing {

// A file system of `type` ("tmpfs": keeps user attributes; "ramfs": keeps none) mounted at a new
// folder `at`, unmounted again at the end of the scope. With `type` "bind", the folder `from`
// mounted there a second time: one file system reached through two mounts, which a rename
// cannot cross.
class ScratchMount {
 public:
  ScratchMount(const std::filesystem::path& at, const std::string& type, const std::filesystem::path& from = {});
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool ready() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_not_;
};

// A real drive of its own: an image file of `megabytes`, made with mkfs, on a loop device, mounted
// at a new folder `at` (the image lies beside it) and taken down again at the end of the scope.
// Ext4 keeps user attributes and is mounted by the kernel; FAT and exFAT, as found on USB sticks,
// ignore letter case, keep no Unix permissions, no user attributes and no hard links, and are
// mounted with the FUSE drivers fusefat and exfat-fuse. Needs root, loop devices and, for FAT and
// exFAT, /dev/fuse: why_not() says which is missing.
class LoopMount {
 public:
  enum class Kind { Ext4, Fat, Exfat };
  // What the kernel keeps of the names and facts a FUSE driver gave it: for a second (the drivers'
  // default), or nothing, so that every call on the drive goes to its driver and waits for it.
  enum class Caching { Kernel, None };

  LoopMount(const std::filesystem::path& at, Kind kind, int megabytes = 16, Caching caching = Caching::Kernel);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool ready() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }

  // Unmounts the drive, as a stick pulled out: its folder stays, empty. False when it could not be
  // unmounted (or is out already).
  bool take_out();

  // Mounts the drive taken out again. False when it could not be mounted (or is in already).
  bool plug_in();

  // Unmounts the drive and mounts it again, as a stick pulled out and plugged in again: the
  // system forgets what it knew of its files, and a FUSE driver numbers them anew. False when the
  // drive could not be mounted again.
  bool plug_in_again();

  // Kills the drive's FUSE driver, as a program that crashed: the drive stays mounted and answers
  // "Transport endpoint is not connected" to everything, and is unmounted lazily at the end. False
  // when that state is not reached.
  bool end_driver();

  // The process of the FUSE driver that serves the drive (FAT, exFAT); none for ext4.
  std::optional<pid_t> driver_process() const;

 private:
  bool make(Kind kind, int megabytes, Caching caching);

  std::filesystem::path path_;
  std::filesystem::path image_;
  std::string loop_device_;
  std::string mount_line_;
  bool mounted_ = false;
  bool driver_ended_ = false;
  std::string why_not_;
};

// The FUSE driver of a FAT or exFAT drive stopped (SIGSTOP) for the length of the scope: on a
// drive mounted with Caching::None every call then waits, as on a drive whose driver hangs. It
// goes on again (SIGCONT) at the end of the scope, however the test ended; declared after the
// drive, it ends first.
class StoppedDriver {
 public:
  explicit StoppedDriver(const LoopMount& drive);
  ~StoppedDriver();
  StoppedDriver(const StoppedDriver&) = delete;
  StoppedDriver& operator=(const StoppedDriver&) = delete;

  bool ready() const { return stopped_ && why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }

 private:
  pid_t driver_ = 0;
  bool stopped_ = false;
  std::string why_not_;
};

// Makes the entries of `folder` impossible to remove or rename for the length of the scope:
// immutable for root (which folder permissions do not stop), read-only permissions for anyone else.
class LockedFolder {
 public:
  explicit LockedFolder(const std::filesystem::path& folder);
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  bool ready() const { return locked_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  bool locked_ = false;
  std::string why_not_;
};

}  // namespace kelbo::testing
