// The root helper's checks: it copies the package and its signature where only it can write and
// checks the copy, so a package swapped in the user's folder after the program's own check is
// refused, and one swapped after the copy is never what gets installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/minisign_signer.hpp"
#include "support/temp_folder.hpp"
#include "update/install_helper.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Size limit in bytes given to stage_package. The genuine package has 23 bytes, and the oversized
// case goes one byte over the limit.
constexpr std::uint64_t kCap = 1000;

// Reads the file byte for byte. One that cannot be opened gives an empty string.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder and signing key, so no signature from one test verifies in
// another.
struct StagedUpdates : ::testing::Test {
  testing::TempFolder temp;
  testing::MinisignSigner key;
  const fs::path root = temp / "staging";
  const std::string genuine = "the Kelbo 0.5.0 package";

  // The version is part of the signed comment, so a signature vouches for the release as well as
  // for the bytes. The signer returns base64, which is decoded into what the signature file holds.
  std::string signature_of(const std::string& bytes, const std::string& version = "0.5.0") const {
    return update::base64_decode(key.sign(bytes, false, "version:" + version + " file:kelbo_" + version + "_amd64.deb"))
        .value();
  }
  // A download as the program leaves it: the package, and its signature file beside it.
  fs::path download(const std::string& bytes, const std::string& signature) const {
    const fs::path package = temp.write("downloads/update-x/kelbo-update.deb", bytes);
    temp.write("downloads/update-x/kelbo-update.deb.minisig", signature);
    return package;
  }
  std::vector<std::string> in_staging() const {
    std::vector<std::string> names;
    // With an error code a staging folder that does not exist yet counts as empty instead of
    // throwing.
    std::error_code error;
    for (auto& entry : fs::directory_iterator(root, error)) names.push_back(entry.path().filename().string());
    return names;
  }
  // Runs both steps in the order they need: copy first, then verify the copy. The staged copy
  // belongs to the local variable and is deleted on return, so callers find the staging folder
  // empty after success and refusal alike.
  update::UpdateOutcome<void> stage_and_verify(const fs::path& package, const std::string& version = "0.5.0") const {
    auto staged = update::stage_package(package.string(), root, kCap);
    if (!staged) return std::unexpected(staged.error());
    return update::verify_staged(*staged, key.public_key(), version);
  }
};

TEST_F(StagedUpdates, OnlyACopyThatVerifiesIsAccepted) {
  testing::MinisignSigner stranger;
  // Most refusals count as signature failures, but a missing signature file and an oversized
  // package do not. The older package is signed correctly with the right key and fails only
  // because its comment says 0.3.0 where 0.5.0 is asked for. The oversized one has a valid
  // signature, which leaves its size as the reason.
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> signature;  // none: no signature file beside the package
    bool signature_group;                  // how a refusal counts
    bool accepted;
  } cases[] = {
      {"the genuine package", genuine, signature_of(genuine), false, true},
      {"a package swapped for another", "another package", signature_of(genuine), true, false},
      {"a signature by another key", genuine,
       update::base64_decode(stranger.sign(genuine, false, "version:0.5.0")).value(), true, false},
      {"a genuine older package with its own signature", "the 0.3.0 package",
       signature_of("the 0.3.0 package", "0.3.0"), true, false},
      {"no signature beside the package", genuine, std::nullopt, false, false},
      {"a package beyond the size cap", std::string(kCap + 1, 'p'), signature_of(std::string(kCap + 1, 'p')), false,
       false},
  };
  for (auto& c : cases) {
    // Each case has a folder named after it, so the signature of one case cannot end up beside the
    // package of the next.
    const fs::path package = temp.write("downloads/" + std::string(c.what) + "/kelbo-update.deb", c.bytes);
    if (c.signature) temp.write("downloads/" + std::string(c.what) + "/kelbo-update.deb.minisig", *c.signature);
    auto result = stage_and_verify(package);
    EXPECT_EQ(result.has_value(), c.accepted) << c.what;
    if (!result) {
      // Compares in both directions: a signature failure must be reported as one, and another
      // refusal must not pass for one.
      EXPECT_EQ(result.error().kind == update::FailureKind::Signature, c.signature_group)
          << c.what << ": " << result.error().text;
    }
    // The copy went with the answer, whatever it was.
    EXPECT_EQ(in_staging(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(StagedUpdates, WhatIsCheckedAndInstalledIsTheCopyNotTheUsersFile) {
  const fs::path package = download(genuine, signature_of(genuine));
  auto staged = update::stage_package(package.string(), root, kCap);
  ASSERT_TRUE(staged) << staged.error().text;
  // Another program of the user's swaps the package once the helper has its copy.
  std::ofstream(package, std::ios::trunc) << "a package of someone else's";
  // Verification reads the staged copy. Had it gone back to the user's path, the swapped bytes
  // would fail against the signature.
  EXPECT_TRUE(update::verify_staged(*staged, key.public_key(), "0.5.0"));
  EXPECT_EQ(file_text(staged->file()), genuine);
  struct stat st {};
  ASSERT_EQ(::stat(staged->file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The mask drops the file type and keeps the permission and special bits. 0644 lets everyone
  // read the copy but only its owner write it.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(StagedUpdates, TheUsersFileIsReadOnlyWhenItIsARegularFileOfItsOwn) {
  const fs::path package = download(genuine, signature_of(genuine));
  const fs::path link = temp / "downloads/update-x/linked.deb";
  fs::create_symlink(package, link);
  // The link gets a valid signature beside it, so a missing signature cannot be what refuses it.
  fs::copy_file(update::signature_path(package.string()), update::signature_path(link.string()));
  EXPECT_FALSE(update::stage_package(link.string(), root, kCap));

  // A pipe would keep the helper waiting for bytes that never come.
  const fs::path pipe = temp / "downloads/update-x/pipe.deb";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto refused = update::stage_package(pipe.string(), root, kCap);
  ASSERT_FALSE(refused);
  // The pipe has no signature file either, so the text is checked to make sure that the file type
  // was the reason.
  EXPECT_NE(refused.error().text.find("is not a regular file"), std::string::npos) << refused.error().text;
  EXPECT_EQ(in_staging(), std::vector<std::string>{});
}

TEST_F(StagedUpdates, TheStagingFolderIsTheHelpersAloneAndKeepsNothingOfAnEarlierRun) {
  const fs::path package = download(genuine, signature_of(genuine));
  // Stands for what a helper leaves behind when it is killed before its cleanup.
  temp.write("staging/update-Ab12Cd/kelbo-update.deb", "a copy a killed helper left");
  {
    // The inner block bounds the life of the copy: its folder exists while staged does and is gone
    // at the closing brace.
    auto staged = update::stage_package(package.string(), root, kCap);
    ASSERT_TRUE(staged) << staged.error().text;
    // One entry under another name means that the leftover was removed and the new copy got a
    // folder of its own.
    EXPECT_EQ(in_staging().size(), 1u);
    EXPECT_NE(in_staging(), std::vector<std::string>{"update-Ab12Cd"});
  }
  EXPECT_EQ(in_staging(), std::vector<std::string>{});

  // The folder itself remains between runs, so its permissions are checked on each use. Anyone
  // able to write in it could swap the copy after it was verified.
  fs::permissions(root, fs::perms::others_write, fs::perm_options::add);
  auto refused = update::stage_package(package.string(), root, kCap);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("may be written by others"), std::string::npos) << refused.error().text;
}

TEST(InstallHelper, InstallsOnlyKelboAtTheAnnouncedVersionWhenItIsNewer) {
  using update::FailureKind;
  // The announced version is 0.5.0 in every case. Name and version of the package must match it
  // exactly, so 0.4.9 is refused even though it is newer than the installed 0.4.0.
  const struct {
    update::PackageFields fields;
    std::optional<std::string> installed;
    std::optional<FailureKind> refused;  // none: accepted
  } cases[] = {
      {{"kelbo", "0.5.0"}, "0.4.0", std::nullopt},
      // The version installed already (an administrator's own upgrade): no safety failure.
      {{"kelbo", "0.5.0"}, "0.5.0", FailureKind::AlreadyInstalled},
      {{"kelbo", "0.5.0"}, "0.6.0", FailureKind::Older},
      {{"kelbo", "0.4.9"}, "0.4.0", FailureKind::Signature},  // not the version announced and signed
      {{"kelbox", "0.5.0"}, "0.4.0", FailureKind::Signature},  // another package
      {{"kelbo", "0.5.0"}, std::nullopt, FailureKind::Other},  // no Kelbo package installed to update
  };
  for (auto& c : cases) {
    auto result = update::check_package(c.fields, "0.5.0", c.installed);
    EXPECT_EQ(result.has_value(), !c.refused) << c.fields.package << " " << c.fields.version;
    // The kind is compared only when a refusal was both expected and received. A mismatch has been
    // reported by the check above and would leave nothing to read here.
    if (!result && c.refused) {
      EXPECT_EQ(result.error().kind, *c.refused) << result.error().text;
    }
  }
}

TEST(InstallHelper, AptsRefusalOfWhatThePackageNeedsIsToldApart) {
  // The output names a missing Depends and a missing Recommends. Only the first stops an
  // installation, and the message is expected to end with that line.
  const std::string unmet =
      "Reading package lists...\nSome packages could not be installed.\n"
      "The following packages have unmet dependencies:\n"
      " kelbo : Depends: kelbo-needs-this but it is not installable\n"
      "          Recommends: pkexec but it is not going to be installed\n"
      "E: Unable to correct problems, you have held broken packages.\n";
  auto refused = update::apt_failure(100, unmet);
  EXPECT_EQ(refused.kind, update::FailureKind::MissingDependency);
  EXPECT_TRUE(refused.text.ends_with(" kelbo : Depends: kelbo-needs-this but it is not installable")) << refused.text;
  // Status 100 is the same as above, so only the output tells a lasting lack from trouble that may
  // pass, such as a failed download or a held lock.
  for (const char* passing : {"E: Failed to fetch http://deb.debian.org/x.deb  Temporary failure resolving\n",
                              "E: Could not get lock /var/lib/dpkg/lock-frontend\n"}) {
    auto failed = update::apt_failure(100, passing);
    EXPECT_EQ(failed.kind, update::FailureKind::Other) << passing;
  }
}

// The program's side of the helper: a stand-in helper (and pkexec) that end with a chosen status.
struct HelperStandIn : ::testing::Test {
  testing::TempFolder temp;

  // Writes a small shell script and makes it executable for its owner, so it can be run like a
  // real program.
  std::string script(const std::string& name, const std::string& body) const {
    const fs::path file = temp.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  // The message goes to stderr, and the tests look for 'what happened' in the error to see that it
  // reaches the caller.
  std::string helper_ending(int status) const {
    return script("helper", "echo 'kelbo-install-update: what happened' >&2\nexit " + std::to_string(status));
  }
};

TEST_F(HelperStandIn, TheHelpersAndPkexecsStatusesTellWhatHappened) {
  using update::FailureKind;
  // These exit statuses are the agreement between helper and program. A number changed on one side
  // only would show the user the wrong reason.
  const struct {
    int status;
    std::optional<FailureKind> kind;  // none: installed
  } helpers[] = {
      {0, std::nullopt},
      {3, FailureKind::Signature},
      {4, FailureKind::Other},
      {5, FailureKind::AlreadyInstalled},
      {6, FailureKind::Older},
      {7, FailureKind::MissingDependency},
  };
  for (auto& c : helpers) {
    // Run directly, as root runs it, and through a pkexec that lets it run.
    const std::string helper = helper_ending(c.status);
    // With exec the helper takes the place of this script, so its exit status comes through
    // unchanged.
    const std::string pkexec = script("pkexec", "exec \"$@\"");
    // Both routes must give the same answer for a status. A route without a pkexec runs the helper
    // directly.
    for (auto route : {update::HelperRoute{helper, std::nullopt}, update::HelperRoute{helper, pkexec}}) {
      auto installer = update::debian_installer(route);
      EXPECT_TRUE(installer->can_install());
      auto installed = installer->install("/nowhere/kelbo-update.deb", "0.5.0");
      EXPECT_EQ(installed.has_value(), !c.kind) << c.status;
      if (!installed && c.kind) {
        EXPECT_EQ(installed.error().kind, *c.kind) << c.status;
        EXPECT_NE(installed.error().text.find("what happened"), std::string::npos) << installed.error().text;
      }
    }
  }

  // pkexec's own: the password dialog closed, and no leave to be had (no polkit agent to ask).
  const std::string helper = helper_ending(0);
  // The helper behind these would end with 0, so the failures can come only from pkexec: 126 when
  // the dialog was dismissed, 127 when no leave was given.
  const struct {
    std::string pkexec;
    FailureKind kind;
    const char* told;
  } pkexecs[] = {
      {script("dismissed", "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126"),
       FailureKind::PasswordNotGiven, "the password dialog was closed (Error executing command as another user: Request dismissed)"},
      {script("no-agent", "echo 'Error executing command as another user: No authentication agent found.' >&2\nexit 127"),
       FailureKind::NeedsAdministrator,
       "pkexec could not get the administrator's leave (Error executing command as another user: No authentication agent found.)"},
  };
  for (auto& c : pkexecs) {
    auto installed = update::debian_installer({helper, c.pkexec})->install("/nowhere/kelbo-update.deb", "0.5.0");
    ASSERT_FALSE(installed) << c.told;
    EXPECT_EQ(installed.error().kind, c.kind) << c.told;
    // The whole text is compared: a sentence of the program's own, then what pkexec wrote in
    // brackets, without its line break.
    EXPECT_EQ(installed.error().text, c.told);
  }
}

TEST_F(HelperStandIn, AComputerWithoutPkexecIsFoundOutBeforeAnything) {
  const std::string helper = helper_ending(0);
  // Only can_install is asked, so a missing pkexec is known before an installation is tried.
  auto ready = update::debian_installer({helper, (temp / "no/pkexec").string()})->can_install();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().kind, update::FailureKind::NeedsAdministrator);
  // Root asks no one.
  EXPECT_TRUE(update::debian_installer({helper, std::nullopt})->can_install());
  // A helper that is not there is no question of leave.
  auto no_helper = update::debian_installer({(temp / "no/helper").string(), std::nullopt})->can_install();
  ASSERT_FALSE(no_helper);
  // The kind differs from that of a missing pkexec, because asking an administrator would not
  // bring the helper back.
  EXPECT_EQ(no_helper.error().kind, update::FailureKind::Other);
}

TEST(InstallHelper, TheProgramFindsItsHelperInTheInstalledLayoutElseBesideIt) {
  testing::TempFolder temp;
  // Only the program is there at first. The path beside it is returned although no helper exists
  // at that place, so finding a path does not mean the helper can run.
  temp.write("usr/bin/kelbo");
  EXPECT_EQ(update::install_helper_for(temp / "usr/bin/kelbo"), (temp / "usr/bin/kelbo-install-update").string());
  // Once this file exists it wins over the path beside the program. It is found relative to the
  // program, from usr/bin across to usr/libexec, so the layout also works below a temporary
  // folder.
  temp.write("usr/libexec/kelbo/kelbo-install-update");
  EXPECT_EQ(update::install_helper_for(temp / "usr/bin/kelbo"),
            (temp / "usr/libexec/kelbo/kelbo-install-update").string());
}

}  // namespace
}  // namespace kelbo
