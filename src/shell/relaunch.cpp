#include "shell/relaunch.hpp"

#include <spawn.h>

#include <cstring>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace kelbo::shell {

std::string installed_program(const std::string& exe_link) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::error_code error;
  std::string path = std::filesystem::read_symlink(exe_link, error).string();
  if (error) return {};
  // A file that was replaced (or removed) reads with the suffix; a name that really ends with it
  // still exists under that name.
  if (path.ends_with(kDeleted) && !std::filesystem::exists(path, error))
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::expected<pid_t, std::string> start_program(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

}  // namespace kelbo::shell
