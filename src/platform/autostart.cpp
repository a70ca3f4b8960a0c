/*
 * Turns start at login on or off through the presence of one desktop entry file. autostart_entry
 * gathers the path and the program, autostart_desktop_file renders them as text, and autostart
 * picks between writing and removing. The file's path comes from the identifier and the
 * environment, so both must be the same when disabling as when enabling, or another path is
 * addressed.
 */
#include "platform/autostart.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "log/log.hpp"
#include "platform/whole_file.hpp"

namespace kelbo::platform {
namespace {

namespace fs = std::filesystem;

fs::path config_home() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over like an unset one, and so is an empty one, whose first
  // character is the terminating NUL.
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config";
}

// One argument of Exec: quoted, with the characters that are special inside quotes escaped, and
// then the backslashes and percent signs escaped again for the key-file value.
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // This must run second, over the finished quoting, because a reader undoes the key-file escapes
  // first. A "$" becomes \$ and then \\$, and a single backslash ends up as four. A percent sign
  // is doubled because it starts a field code in Exec.
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

// A key-file string value: backslashes and the characters a line cannot hold escaped.
std::string key_file_string(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\t') value += "\\t";
    else if (c == '\r') value += "\\r";
    else value += c;
  }
  // Leading spaces of a value are dropped on reading. Escaping the first is enough, since those
  // after it no longer lead.
  if (value.starts_with(' ')) value.replace(0, 1, "\\s");
  return value;
}

}  // namespace

AutostartEntry autostart_entry(const std::string& identifier, const std::string& name, std::vector<std::string> args) {
  std::error_code ec;
  // The kernel's link gives the program's full path, whatever the working directory or argv[0].
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return {config_home() / "autostart" / (identifier + ".desktop"), name, program, std::move(args)};
}

std::string autostart_desktop_file(const AutostartEntry& entry) {
  // Exec holds a command line, so the program is quoted like each argument; TryExec holds a bare
  // path and takes only the key-file escapes.
  std::string exec = exec_argument(entry.program.string());
  for (auto& arg : entry.args) exec += " " + exec_argument(arg);
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "TryExec={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      entry.name, key_file_string(entry.program.string()), exec);
}

std::expected<void, std::string> enable_autostart(const AutostartEntry& entry) {
  return write_whole_file(entry.file, autostart_desktop_file(entry), 0644);
}

std::expected<void, std::string> disable_autostart(const AutostartEntry& entry) {
  std::error_code ec;
  // Removing a file that does not exist leaves ec clear, so disabling twice succeeds.
  fs::remove(entry.file, ec);
  if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", entry.file.string(), ec.message()));
  return {};
}

void autostart(const AutostartEntry& entry, bool enabled) {
  auto& log = log::target("kelbo_lib::commands");
  if (std::getenv("KELBO_ROOTS")) {
    log.info("test mode (KELBO_ROOTS): autostart left untouched");
    return;
  }
  auto done = enabled ? enable_autostart(entry) : disable_autostart(entry);
  if (!done) log.warn("autostart: {}", done.error());
}

}  // namespace kelbo::platform
