#include "support/file_systems.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "support/patience.hpp"

namespace kelbo::testing {
namespace {

namespace fs = std::filesystem;

bool set_immutable(const fs::path& folder, bool on, std::string& why_not) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why_not = std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!done) why_not = std::string("the immutable flag: ") + std::strerror(errno);
  ::close(fd);
  return done;
}

// Runs a command line quietly; true when it succeeded.
bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool found_in_path(const std::string& program) { return run_quietly("command -v " + program); }

// The first line a command writes, without its line end; empty when it fails.
std::string first_line_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::array<char, 256> line{};
  if (!std::fgets(line.data(), line.size(), pipe.get())) return {};
  std::string text = line.data();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Whether a process holds `device` open: one of the descriptors under /proc names it.
// Processes come and go while they are looked at: whatever cannot be read is passed over.
bool device_in_use(const std::string& device) {
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
    std::error_code gone;
    for (fs::directory_iterator fd(process->path() / "fd", gone); !gone && fd != end; fd.increment(gone)) {
      std::error_code closed;
      if (fs::read_symlink(fd->path(), closed) == device) return true;
    }
  }
  return false;
}

// Whether every thread of the process is stopped by a signal ("T" in its stat line).
bool all_threads_stopped(pid_t process) {
  std::error_code error;
  for (fs::directory_iterator task(fs::path("/proc") / std::to_string(process) / "task", error), end;
       !error && task != end; task.increment(error)) {
    std::string line;
    std::getline(std::ifstream(task->path() / "stat"), line);
    const auto state = line.rfind(") ");
    if (state == std::string::npos || line.compare(state + 2, 1, "T") != 0) return false;
  }
  return !error;
}

bool is_mount_point(const fs::path& folder) {
  struct stat inside {}, above {};
  return ::stat(folder.c_str(), &inside) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
         inside.st_dev != above.st_dev;
}

}  // namespace

LoopMount::LoopMount(const fs::path& at, Kind kind, int megabytes, Caching caching)
    : path_(at), image_(fs::path(at.string() + ".img")) {
  mounted_ = make(kind, megabytes, caching);
}

bool LoopMount::make(Kind kind, int megabytes, Caching caching) {
  if (::geteuid() != 0) {
    why_not_ = "loop devices need root";
    return false;
  }
  const char* mkfs = kind == Kind::Ext4 ? "mkfs.ext4 -q -F" : kind == Kind::Fat ? "mkfs.vfat" : "mkfs.exfat";
  const char* driver = kind == Kind::Fat ? "fusefat" : kind == Kind::Exfat ? "mount.exfat-fuse" : "mount";
  for (std::string program : {std::string(mkfs).substr(0, std::string(mkfs).find(' ')), std::string("losetup"),
                              std::string(driver)})
    if (!found_in_path(program)) {
      why_not_ = program + " is not installed";
      return false;
    }
  if (kind != Kind::Ext4 && !fs::exists("/dev/fuse")) {
    why_not_ = "no /dev/fuse on this machine";
    return false;
  }
  std::error_code error;
  fs::create_directories(path_, error);
  { std::ofstream(image_).flush(); }
  fs::resize_file(image_, static_cast<std::uintmax_t>(megabytes) << 20, error);
  if (error || !run_quietly(std::string(mkfs) + " '" + image_.string() + "'")) {
    why_not_ = std::string("cannot make the image with ") + mkfs;
    return false;
  }
  loop_device_ = first_line_of("losetup -f --show '" + image_.string() + "'");
  if (loop_device_.empty()) {
    why_not_ = "no free loop device";
    return false;
  }
  const std::string target = "'" + path_.string() + "'";
  // A FUSE driver tells the kernel how long it may keep names and facts.
  const bool cached = caching == Caching::Kernel;
  const std::string uncached = "attr_timeout=0,entry_timeout=0";
  if (kind == Kind::Ext4)
    mount_line_ = "mount -t ext4 " + loop_device_ + " " + target;
  else if (kind == Kind::Fat)
    mount_line_ = "fusefat -o rw+" + (cached ? "" : "," + uncached) + " " + loop_device_ + " " + target;
  else
    mount_line_ = "mount.exfat-fuse " + (cached ? "" : "-o " + uncached + " ") + loop_device_ + " " + target;
  if (!run_quietly(mount_line_) || !is_mount_point(path_)) {
    why_not_ = "cannot mount: " + mount_line_;
    return false;
  }
  return true;
}

bool LoopMount::take_out() {
  if (!mounted_ || ::umount2(path_.c_str(), 0) != 0) return false;
  mounted_ = false;
  return true;
}

bool LoopMount::plug_in() {
  if (mounted_) return false;
  // A FUSE driver ends after the unmount, and may still write the device meanwhile: the next one
  // starts once nothing holds the device open (a minute at most, on a loaded machine).
  for (int wait = 0; wait < 600 && device_in_use(loop_device_); ++wait) ::usleep(100'000);
  mounted_ = run_quietly(mount_line_) && is_mount_point(path_);
  return mounted_;
}

bool LoopMount::plug_in_again() { return take_out() && plug_in(); }

std::optional<pid_t> LoopMount::driver_process() const {
  if (!mounted_ || mount_line_.starts_with("mount ")) return std::nullopt;
  // The driver runs with the mount folder among its arguments.
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
    const std::string pid = process->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(process->path() / "cmdline", std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');)
      if (argument == path_.string()) return static_cast<pid_t>(std::stol(pid));
  }
  return std::nullopt;
}

bool LoopMount::end_driver() {
  const auto driver = driver_process();
  if (!driver || ::kill(*driver, SIGKILL) != 0) return false;
  driver_ended_ = true;
  return wait_until([&] {
    struct stat facts {};
    return ::stat(path_.c_str(), &facts) != 0 && errno == ENOTCONN;
  });
}

LoopMount::~LoopMount() {
  // A drive whose driver ended cannot be asked to let go: it is taken out of the tree at once.
  if (driver_ended_)
    ::umount2(path_.c_str(), MNT_DETACH);
  else if (mounted_ && ::umount2(path_.c_str(), 0) != 0)
    ::umount2(path_.c_str(), MNT_DETACH);
  if (!loop_device_.empty()) run_quietly("losetup -d " + loop_device_);
  std::error_code ignored;
  fs::remove(image_, ignored);
  fs::remove(path_, ignored);
}

StoppedDriver::StoppedDriver(const LoopMount& drive) {
  auto driver = drive.driver_process();
  if (!driver) {
    why_not_ = "the drive has no FUSE driver to stop";
    return;
  }
  driver_ = *driver;
  if (::kill(driver_, SIGSTOP) != 0) {
    why_not_ = std::string("cannot stop the driver: ") + std::strerror(errno);
    return;
  }
  // Each of its threads stops when it next leaves the kernel; until then one may still answer.
  stopped_ = true;
  if (!wait_until([this] { return all_threads_stopped(driver_); })) why_not_ = "the driver did not stop";
}

StoppedDriver::~StoppedDriver() {
  if (stopped_) ::kill(driver_, SIGCONT);
}

ScratchMount::ScratchMount(const fs::path& at, const std::string& type, const fs::path& from) : path_(at) {
  fs::create_directories(path_);
  const bool bind = type == "bind";
  mounted_ = ::mount(bind ? from.c_str() : "kelbo-test", path_.c_str(), bind ? nullptr : type.c_str(), bind ? MS_BIND : 0,
                     type == "tmpfs" ? "size=16m" : nullptr) == 0;
  if (!mounted_) why_not_ = "cannot mount " + type + ": " + std::strerror(errno);
}

ScratchMount::~ScratchMount() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

LockedFolder::LockedFolder(const fs::path& folder) : folder_(folder) {
  if (::geteuid() == 0) {
    immutable_ = locked_ = set_immutable(folder_, true, why_not_);
    return;
  }
  std::error_code error;
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace, error);
  locked_ = !error;
  if (error) why_not_ = error.message();
}

LockedFolder::~LockedFolder() {
  std::string ignored;
  if (immutable_) set_immutable(folder_, false, ignored);
  std::error_code error;
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
}

}  // namespace kelbo::testing
