// Move to Kelbo in GNOME Files: the script the installed program writes into its user's Scripts
// folder, which it never writes over a script of her own, and which does nothing once the
// program is gone.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gnome_files_script.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using platform::ScriptOutcome;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program as the package lays it out: <prefix>/bin/kelbo beside Kelbo's desktop entry.
fs::path installed_layout(const testing::TempFolder& temp, const std::string& prefix) {
  temp.write(prefix + "/share/applications/com.quorvane.kelbo.desktop", "[Desktop Entry]\n");
  return temp.write(prefix + "/bin/kelbo", "#!/bin/sh\n");
}

TEST(GnomeFilesScript, TheTemplateNamesTheProgramAndSaysKelboWritesIt) {
  const std::string text = platform::gnome_files_script_text("/usr/bin/kelbo");
  EXPECT_TRUE(text.starts_with("#!/bin/sh\n"));
  EXPECT_NE(text.find("\nprogram='/usr/bin/kelbo'\n"), std::string::npos) << text;
  EXPECT_TRUE(platform::is_kelbos_script(text));
  EXPECT_NE(platform::gnome_files_script_text("/opt/it's/kelbo").find("\nprogram='/opt/it'\\''s/kelbo'\n"),
            std::string::npos);
}

// Written when missing; Kelbo's own (an earlier version's, or a build's that the install tool
// wrote) is replaced by the installed program's; one of the user's own is never touched.
TEST(GnomeFilesScript, KelbosOwnScriptIsWrittenAndAUsersOwnIsLeft) {
  testing::TempFolder temp;
  const platform::GnomeFilesScript script{temp / "data/nautilus/scripts/Move to Kelbo", "/usr/bin/kelbo"};
  const std::string wanted = platform::gnome_files_script_text(script.program);
  const std::string own = "#!/bin/sh\n# mine\nexec /usr/bin/kelbo --move-to-kelbo \"$@\"\n";
  const auto executable = static_cast<fs::perms>(0755);
  const auto plain = static_cast<fs::perms>(0644);
  struct Case {
    const char* what;
    std::optional<std::string> before;
    fs::perms mode;
    ScriptOutcome outcome;
    std::string after;
    fs::perms mode_after;
  } cases[] = {
      {"no script yet", std::nullopt, plain, ScriptOutcome::Written, wanted, executable},
      {"the same script", wanted, executable, ScriptOutcome::AlreadyThere, wanted, executable},
      // GNOME Files lists only scripts it can run.
      {"the same text, not executable", wanted, plain, ScriptOutcome::Written, wanted, executable},
      {"a build's script", platform::gnome_files_script_text("/home/t/kelbo/build/kelbo"), executable,
       ScriptOutcome::Written, wanted, executable},
      {"an earlier text that keeps Kelbo's line",
       "#!/bin/sh\n# Kelbo wrote this file once.\nexec kelbo --move-to-kelbo \"$@\"\n", executable, ScriptOutcome::Written,
       wanted, executable},
      {"her own script", own, plain, ScriptOutcome::UsersOwn, own, plain},
  };
  for (auto& c : cases) {
    fs::remove_all(temp / "data");
    if (c.before) fs::permissions(temp.write("data/nautilus/scripts/Move to Kelbo", *c.before), c.mode);
    auto outcome = platform::write_gnome_files_script(script);
    ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
    EXPECT_EQ(*outcome, c.outcome) << c.what;
    EXPECT_EQ(read_text(script.file), c.after) << c.what;
    EXPECT_EQ(fs::status(script.file).permissions(), c.mode_after) << c.what;
    EXPECT_FALSE(fs::exists(temp / "data/nautilus/scripts/Move to Kelbo.partial")) << c.what;
  }
}

TEST(GnomeFilesScript, OnlyTheInstalledProgramOutsideATestRunWritesIt) {
  testing::TempFolder temp;
  const fs::path installed = installed_layout(temp, "usr");
  const fs::path build = temp.write("src/kelbo/build/kelbo");
  const fs::path lone = temp.write("opt/bin/kelbo");  // a bin folder without Kelbo's desktop entry
  EXPECT_TRUE(platform::is_installed_program(installed, "com.quorvane.kelbo"));
  EXPECT_FALSE(platform::is_installed_program(build, "com.quorvane.kelbo"));
  EXPECT_FALSE(platform::is_installed_program(lone, "com.quorvane.kelbo"));

  const fs::path file = temp / "data/nautilus/scripts/Move to Kelbo";
  platform::offer_gnome_files_script({file, build}, "com.quorvane.kelbo", false);
  platform::offer_gnome_files_script({file, installed}, "com.quorvane.kelbo", true);
  EXPECT_FALSE(fs::exists(file));
  testing::LogCapture log;
  platform::offer_gnome_files_script({file, installed}, "com.quorvane.kelbo", false);
  EXPECT_EQ(read_text(file), platform::gnome_files_script_text(installed));
  EXPECT_TRUE(log.contains("GNOME Files' script written: " + file.string()));
}

// Once the program is gone (the package removed), the script runs nothing and says why.
TEST(GnomeFilesScript, WithoutTheProgramTheScriptOnlySaysSo) {
  testing::TempFolder temp;
  const fs::path gone = temp / "usr/bin/kelbo";
  const platform::GnomeFilesScript script{temp / "scripts/Move to Kelbo", gone};
  ASSERT_TRUE(platform::write_gnome_files_script(script));
  std::string file = script.file.string();
  char* argv[] = {file.data(), const_cast<char*>("report.pdf"), nullptr};
  gchar* err = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(temp.path().c_str(), argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                           &err, &status, nullptr));
  EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr));
  EXPECT_EQ(std::string(err), "Kelbo is not on this computer any more (" + gone.string() + " is not there).\n");
  g_free(err);
}

}  // namespace
}  // namespace kelbo
