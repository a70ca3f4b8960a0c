#include "support/file_systems.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

ScratchMount::ScratchMount(const fs::path& at, const std::string& type) : path_(at) {
  fs::create_directories(path_);
  mounted_ = ::mount("kelbo-test", path_.c_str(), type.c_str(), 0, type == "tmpfs" ? "size=16m" : nullptr) == 0;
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
