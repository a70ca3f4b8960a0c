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

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCap = 1000;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StagedUpdates : ::testing::Test {
  testing::TempFolder temp;
  testing::MinisignSigner key;
  const fs::path root = temp / "staging";
  const std::string genuine = "the Kelbo 0.5.0 package";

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
    std::error_code error;
    for (auto& entry : fs::directory_iterator(root, error)) names.push_back(entry.path().filename().string());
    return names;
  }
  update::UpdateOutcome<void> stage_and_verify(const fs::path& package, const std::string& version = "0.5.0") const {
    auto staged = update::stage_package(package.string(), root, kCap);
    if (!staged) return std::unexpected(staged.error());
    return update::verify_staged(*staged, key.public_key(), version);
  }
};

TEST_F(StagedUpdates, OnlyACopyThatVerifiesIsAccepted) {
  testing::MinisignSigner stranger;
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
    const fs::path package = temp.write("downloads/" + std::string(c.what) + "/kelbo-update.deb", c.bytes);
    if (c.signature) temp.write("downloads/" + std::string(c.what) + "/kelbo-update.deb.minisig", *c.signature);
    auto result = stage_and_verify(package);
    EXPECT_EQ(result.has_value(), c.accepted) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().signature, c.signature_group) << c.what << ": " << result.error().text;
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
  EXPECT_TRUE(update::verify_staged(*staged, key.public_key(), "0.5.0"));
  EXPECT_EQ(file_text(staged->file()), genuine);
  struct stat st {};
  ASSERT_EQ(::stat(staged->file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(StagedUpdates, TheUsersFileIsReadOnlyWhenItIsARegularFileOfItsOwn) {
  const fs::path package = download(genuine, signature_of(genuine));
  const fs::path link = temp / "downloads/update-x/linked.deb";
  fs::create_symlink(package, link);
  fs::copy_file(update::signature_path(package.string()), update::signature_path(link.string()));
  EXPECT_FALSE(update::stage_package(link.string(), root, kCap));

  // A pipe would keep the helper waiting for bytes that never come.
  const fs::path pipe = temp / "downloads/update-x/pipe.deb";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto refused = update::stage_package(pipe.string(), root, kCap);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("is not a regular file"), std::string::npos) << refused.error().text;
  EXPECT_EQ(in_staging(), std::vector<std::string>{});
}

TEST_F(StagedUpdates, TheStagingFolderIsTheHelpersAloneAndKeepsNothingOfAnEarlierRun) {
  const fs::path package = download(genuine, signature_of(genuine));
  temp.write("staging/update-Ab12Cd/kelbo-update.deb", "a copy a killed helper left");
  {
    auto staged = update::stage_package(package.string(), root, kCap);
    ASSERT_TRUE(staged) << staged.error().text;
    EXPECT_EQ(in_staging().size(), 1u);
    EXPECT_NE(in_staging(), std::vector<std::string>{"update-Ab12Cd"});
  }
  EXPECT_EQ(in_staging(), std::vector<std::string>{});

  fs::permissions(root, fs::perms::others_write, fs::perm_options::add);
  auto refused = update::stage_package(package.string(), root, kCap);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("may be written by others"), std::string::npos) << refused.error().text;
}

TEST(InstallHelper, InstallsOnlyKelboAtTheAnnouncedVersionWhenItIsNewer) {
  const struct {
    update::PackageFields fields;
    std::optional<std::string> installed;
    bool accepted;
    bool signature_group;
  } cases[] = {
      {{"kelbo", "0.5.0"}, "0.4.0", true, false},
      {{"kelbo", "0.5.0"}, "0.5.0", false, true},    // the same version again
      {{"kelbo", "0.5.0"}, "0.6.0", false, true},    // older than the installed one
      {{"kelbo", "0.4.9"}, "0.4.0", false, true},    // not the version announced and signed
      {{"kelbox", "0.5.0"}, "0.4.0", false, true},   // another package
      {{"kelbo", "0.5.0"}, std::nullopt, false, false},  // no Kelbo package installed to update
  };
  for (auto& c : cases) {
    auto result = update::check_package(c.fields, "0.5.0", c.installed);
    EXPECT_EQ(result.has_value(), c.accepted) << c.fields.package << " " << c.fields.version;
    if (!result) {
      EXPECT_EQ(result.error().signature, c.signature_group) << result.error().text;
    }
  }
}

TEST(InstallHelper, TheProgramFindsItsHelperInTheInstalledLayoutElseBesideIt) {
  testing::TempFolder temp;
  temp.write("usr/bin/kelbo");
  EXPECT_EQ(update::install_helper_for(temp / "usr/bin/kelbo"), (temp / "usr/bin/kelbo-install-update").string());
  temp.write("usr/libexec/kelbo/kelbo-install-update");
  EXPECT_EQ(update::install_helper_for(temp / "usr/bin/kelbo"),
            (temp / "usr/libexec/kelbo/kelbo-install-update").string());
}

}  // namespace
}  // namespace kelbo
