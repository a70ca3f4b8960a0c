// The desktop entries that tools/install-desktop-entry (and so tools/run) installs for a user:
// Kelbo in the menus and Move to Kelbo among the file managers' actions, and no entry of Kelbo's
// that a file type could take as the program that opens it.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gnome_files_script.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The file types the Move to Kelbo entry once listed.
const char* const kFileTypes[] = {
    "application/pdf", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.ms-excel", "text/plain", "image/png", "video/mp4", "application/octet-stream",
    "inode/directory"};

// Runs a program with exactly this environment (in `folder` when given); answers its output,
// failing the test when it fails.
std::string run(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& folder = {}) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(folder.empty() ? nullptr : folder.c_str(), args.data(), envp.data(),
                                G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
  std::string text = out ? out : "";
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
      << argv[0] << ": " << (error ? error->message : "") << (err ? err : "");
  if (error) g_error_free(error);
  g_free(out);
  g_free(err);
  return text;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DesktopEntries, MoveToKelboIsAnActionAndNeverAProgramForAFileType) {
  testing::TempFolder temp;
  const fs::path data = temp / "data";
  // Move to Kelbo as earlier versions of the tool installed it: an application with file types.
  temp.write("data/applications/com.quorvane.kelbo.move.desktop",
             "[Desktop Entry]\nType=Application\nName=Move to Kelbo\nExec=kelbo --move-to-kelbo %F\n"
             "MimeType=application/pdf;inode/directory;\n");
  // Only this user's folders: no program installed on the machine takes part.
  const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + temp.path().string(),
                                        "XDG_DATA_HOME=" + data.string(),
                                        "XDG_CONFIG_HOME=" + (temp / "config").string(),
                                        "XDG_DATA_DIRS=" + (temp / "system").string()};
  run({KELBO_SOURCE_DIR "/tools/install-desktop-entry", KELBO_PROGRAM}, env);

  for (const char* type : kFileTypes) EXPECT_EQ(run({"gio", "mime", type}, env).find("kelbo"), std::string::npos) << type;
  EXPECT_FALSE(fs::exists(data / "applications/com.quorvane.kelbo.move.desktop"));
  EXPECT_NE(read_text(data / "applications/com.quorvane.kelbo.desktop").find("Exec=\"" KELBO_PROGRAM "\"\n"),
            std::string::npos);

  const std::string move = "Exec=\"" KELBO_PROGRAM "\" --move-to-kelbo %F\n";
  for (const char* action : {"kio/servicemenus/com.quorvane.kelbo.move.desktop",
                             "nemo/actions/com.quorvane.kelbo.move.nemo_action",
                             "file-manager/actions/com.quorvane.kelbo.move.desktop",
                             "Thunar/sendto/com.quorvane.kelbo.move.desktop"})
    EXPECT_NE(read_text(data / action).find(move), std::string::npos) << action;
  const fs::path script = data / "nautilus/scripts/Move to Kelbo";
  // The program's own text: the tool and the installed program never write two different scripts.
  EXPECT_EQ(read_text(script), platform::gnome_files_script_text(KELBO_PROGRAM));
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(data / "kio/servicemenus/com.quorvane.kelbo.move.desktop").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

// GNOME Files runs the script in the folder it shows, with the chosen files named relative to it:
// the program gets them as absolute paths, whatever their names.
TEST(DesktopEntries, TheGnomeFilesScriptHandsOnAbsolutePaths) {
  testing::TempFolder temp;
  const fs::path data = temp / "data";
  // Stands in for Kelbo ("it's" checks the quoting of the program's path): prints its arguments.
  const fs::path program = temp.write("bin/it's kelbo", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done\n");
  fs::permissions(program, fs::perms::owner_all);
  const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + temp.path().string(),
                                        "XDG_DATA_HOME=" + data.string()};
  run({KELBO_SOURCE_DIR "/tools/install-desktop-entry", program.string()}, env);

  const fs::path shown = temp / "Downloads";
  fs::create_directories(shown);
  const std::string folder = fs::canonical(shown).string();
  const std::string said = run({(data / "nautilus/scripts/Move to Kelbo").string(), "report.pdf", "-draft.docx",
                                "a b\nc.pdf", "/elsewhere/x.pdf"},
                               env, shown);
  EXPECT_EQ(said, "[--move-to-kelbo][" + folder + "/report.pdf][" + folder + "/-draft.docx][" + folder +
                      "/a b\nc.pdf][/elsewhere/x.pdf]");
}

}  // namespace
}  // namespace kelbo
