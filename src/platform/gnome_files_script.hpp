#pragma once
// "Move to Kelbo" in GNOME Files (Debian's default file manager): a script in its Scripts menu.
// GNOME Files reads such actions only from each user's own folder,
// $XDG_DATA_HOME/nautilus/scripts, which a package cannot fill; so the installed program writes
// the script there for its user as it starts, as it writes her start-at-login entry. The script
// does nothing harmful once the program is gone. Its text is packaging/nautilus/move-to-kelbo.in,
// which tools/install-desktop-entry installs for a build too.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelbo::platform {

struct GnomeFilesScript {
  std::filesystem::path file;     // the script in the Scripts folder
  std::filesystem::path program;  // the program it hands the chosen files to
};

// packaging/nautilus/move-to-kelbo.in as the build compiled it in; "@PROGRAM@" stands for the
// program.
std::string_view gnome_files_script_template();

// The script of this user (GLib's user data folder) for the running program's own file.
GnomeFilesScript gnome_files_script();

// The script's text for `program`: the template with the program's path quoted for the shell.
std::string gnome_files_script_text(const std::filesystem::path& program);

// Kelbo's own script keeps the line that says Kelbo writes it; a user who wants her changes kept
// deletes that line, and Kelbo then leaves the file alone.
bool is_kelbos_script(std::string_view text);

enum class ScriptOutcome {
  Written,       // new, or Kelbo's own replaced by the text of this program
  AlreadyThere,  // the file already holds exactly that text
  UsersOwn,      // a file of the user's own has the name: left as it is
};

// Writes the script (executable, replacing a file only when it is Kelbo's own, all at once), with
// the folders on the way.
std::expected<ScriptOutcome, std::string> write_gnome_files_script(const GnomeFilesScript& script);

// Whether `program` is the installed Kelbo, which the package put in <prefix>/bin beside Kelbo's
// desktop entry for everyone in <prefix>/share/applications (the entry is named `identifier`);
// not a build folder's program.
bool is_installed_program(const std::filesystem::path& program, const std::string& identifier);

// At start: writes the script for the installed program only, never in test mode; what it did,
// or why not, goes to the log.
void offer_gnome_files_script(const GnomeFilesScript& script, const std::string& identifier, bool test_mode);

}  // namespace kelbo::platform
