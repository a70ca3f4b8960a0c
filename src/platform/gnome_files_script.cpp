/*
 * Builds the script for the running program and decides whether it may be written to disk.
 * offer_gnome_files_script is the gate: only outside test mode and for an installed program does
 * it go on to write_gnome_files_script, and it turns the outcome into a log line. The write step
 * compares the file already there with the text made from the template, and stops when that file
 * lacks Kelbo's marker line.
 */
#include "platform/gnome_files_script.hpp"

#include <glib.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "log/log.hpp"
#include "platform/whole_file.hpp"

namespace kelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramMark = "@PROGRAM@";
// The start of the line that tells the user Kelbo writes the file (the template's own line).
constexpr std::string_view kKelboWritesThis = "# Kelbo wrote this file";

// One word for the shell, whatever the path holds: in single quotes, each ' written as '\''.
std::string shell_quoted(const std::string& text) {
  // Nothing can be escaped inside single quotes, so a quote in the path closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

GnomeFilesScript gnome_files_script() {
  std::error_code ec;
  // If the link cannot be read, the program path stays empty; is_installed_program then answers
  // false, since an empty path has no "bin" folder.
  return {fs::path(g_get_user_data_dir()) / "nautilus/scripts/Move to Kelbo", fs::read_symlink("/proc/self/exe", ec)};
}

std::string gnome_files_script_text(const fs::path& program) {
  std::string text(gnome_files_script_template());
  const auto at = text.find(kProgramMark);
  // Only the first mark is replaced, and a template without one comes back unchanged.
  if (at != std::string::npos) text.replace(at, kProgramMark.size(), shell_quoted(program.string()));
  return text;
}

bool is_kelbos_script(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // On a last line without a newline, find gives npos and min cuts it to the text's size; start
    // then passes the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start).starts_with(kKelboWritesThis)) return true;
    start = end + 1;
  }
  return false;
}

std::expected<ScriptOutcome, std::string> write_gnome_files_script(const GnomeFilesScript& script) {
  const std::string wanted = gnome_files_script_text(script.program);
  std::error_code ec;
  // symlink_status looks at the name itself, so a dangling link counts as present: reading it
  // fails and the caller gets an error instead of a replaced link.
  if (fs::exists(fs::symlink_status(script.file, ec))) {
    std::ifstream in(script.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return std::unexpected(fmt::format("cannot read {}", script.file.string()));
    if (!is_kelbos_script(text.str())) return ScriptOutcome::UsersOwn;
    // Equal text is not enough: a script that lost its owner's execute bit is written again with
    // mode 0755.
    const bool runs = (fs::status(script.file, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
    if (text.str() == wanted && runs) return ScriptOutcome::AlreadyThere;
  }
  if (auto written = write_whole_file(script.file, wanted, 0755); !written) return std::unexpected(written.error());
  return ScriptOutcome::Written;
}

bool is_installed_program(const fs::path& program, const std::string& identifier) {
  const fs::path folder = program.parent_path();
  std::error_code ec;
  // For "/usr/bin/kelbo" the entry looked for is "/usr/share/applications/<identifier>.desktop".
  return folder.filename() == "bin" &&
         fs::is_regular_file(folder.parent_path() / "share/applications" / (identifier + ".desktop"), ec);
}

void offer_gnome_files_script(const GnomeFilesScript& script, const std::string& identifier, bool test_mode) {
  auto& log = log::target("kelbo_lib");
  if (test_mode || !is_installed_program(script.program, identifier)) {
    log.debug("GNOME Files' script left as it is: this Kelbo is not the installed one, or a test run");
    return;
  }
  auto written = write_gnome_files_script(script);
  if (!written)
    log.warn("GNOME Files' script: {}", written.error());
  else if (*written == ScriptOutcome::Written)
    log.info("GNOME Files' script written: {}", script.file.string());
  else if (*written == ScriptOutcome::UsersOwn)
    log.info("GNOME Files' script left as it is: {} is the user's own", script.file.string());
}

}  // namespace kelbo::platform
