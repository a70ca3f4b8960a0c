/*
 * Drives the updater from reading a signature to handing a package to the installer, with keys
 * made at run time, a local HTTP server and a temporary folder. The first tests call the reading
 * and comparing functions alone, on tables of input. The rest share the Updates fixture: they
 * announce a manifest and a package on the server, call check_update or install_update, then look
 * at the result, the stored settings, the requests, the log and the files left on disk. The
 * installer only records what it is given. Settings and the request list last for a whole test, so
 * the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/minisign_signer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "update/install_helper.hpp"
#include "update/minisign.hpp"
#include "update/update.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

using update::TestVariables;
using update::UpdateInfo;

// A row passes only if both steps do: read_signature must accept the signature and key texts, and
// verify_file must then match the file's bytes. A row may fail at either step, and the table does
// not say which. The 300,000-byte row shows that a long file gives the same answer as a short one,
// while the plain signature is refused although the right key made it over the right bytes.
TEST(Minisign, OnlyTheSignatureOfTheSameFileByTheConfiguredKeyVerifies) {
  testing::TempFolder temp;
  testing::MinisignSigner key;
  testing::MinisignSigner other;
  const std::string package = "the package's bytes\n";
  // The signature text is Base64 around a whole signature file, so it must be decoded before its
  // comment can be altered and encoded again for the table.
  std::string bad_comment = update::base64_decode(key.sign(package)).value();
  // Both words have nine letters, so nothing else in the file moves. The signer's default comment
  // must contain "timestamp": without it find would give npos and replace would throw.
  bad_comment.replace(bad_comment.find("timestamp"), 9, "TIMESTAMP");
  const struct {
    const char* what;
    std::string bytes;
    std::string signature;
    std::string public_key;
    bool verifies;
  } cases[] = {
      {"prehashed", package, key.sign(package), key.public_key(), true},
      {"a large file read in pieces", std::string(300'000, 'k'), key.sign(std::string(300'000, 'k')), key.public_key(), true},
      {"plain, which needs the whole file in memory", package, key.sign(package, true), key.public_key(), false},
      {"tampered package", package + " ", key.sign(package), key.public_key(), false},
      {"empty package", "", key.sign(package), key.public_key(), false},
      {"another key", package, other.sign(package), key.public_key(), false},
      {"trusted comment changed", package, update::base64_encode(bad_comment), key.public_key(), false},
      {"signature not Base64", package, "not base64!", key.public_key(), false},
      {"key not Base64", package, key.sign(package), "%%%", false},
      {"signature file cut short", package, update::base64_encode("untrusted comment: x\n"), key.public_key(), false},
      {"key file without a key", package, key.sign(package), update::base64_encode("untrusted comment: x\n"), false},
  };
  for (auto& c : cases) {
    const auto file = temp.write("package.deb", c.bytes);
    auto signature = update::read_signature(c.signature, c.public_key);
    // An error from reading is carried over as the outcome of verifying, so the checks below treat
    // a malformed text and a mismatching file alike.
    update::UpdateOutcome<void> verified =
        signature ? update::verify_file(*signature, file.string()) : std::unexpected(signature.error());
    EXPECT_EQ(verified.has_value(), c.verifies) << c.what;
    if (!verified) {
      // A broken key or signature text counts as a signature failure too, not as a kind of its
      // own, and a caller needs only one branch for all of them.
      EXPECT_EQ(verified.error().kind, update::FailureKind::Signature) << c.what;
    }
  }
}

// Entries of the comment are parted by a space or a tab, and exactly one must be a version. Two
// versions give none, rather than the first or the last, and "aversion:0.5.0" shows that the name
// must match from the start of its entry.
TEST(Minisign, TheTrustedCommentNamesTheVersion) {
  testing::MinisignSigner key;
  const struct {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:0.5.0 file:kelbo_0.5.0_amd64.deb", "0.5.0"},
      {"timestamp:1750000000\tversion:0.5.0", "0.5.0"},
      {"version:0.5.0", "0.5.0"},
      {"timestamp:1750000000\tfile:kelbo.deb", std::nullopt},
      {"version:0.5.0 version:0.6.0", std::nullopt},
      {"aversion:0.5.0", std::nullopt},
  };
  for (auto& c : cases) {
    // Reading succeeds for all the rows, even those with no version or two. Only signed_version
    // tells them apart, so a caller must ask it as well as verify the file.
    auto signature = update::read_signature(key.sign("bytes", false, c.comment), key.public_key());
    ASSERT_TRUE(signature) << c.comment;
    EXPECT_EQ(update::signed_version(*signature), c.version) << c.comment;
  }
}

TEST(UpdateVersions, NewerByNumbersThenPreRelease) {
  const struct {
    const char* announced;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.4.1", "0.4.0", true},   {"0.10.0", "0.9.9", true}, {"v1.0.0", "0.4.0", true},
      {"0.4.0", "0.4.0", false},  {"0.3.9", "0.4.0", false}, {"0.4.0-beta", "0.4.0", false},
      {"0.4.0", "0.4.0-rc1", true}, {"0.4.0+build7", "0.4.0", false}, {"0.5", "0.4.0", false},
      {"latest", "0.4.0", false}, {"", "0.4.0", false},      {"1.0.0.0", "0.4.0", false},
      // Pre-releases, identifier by identifier: numbers as numbers, before words.
      {"0.4.0-beta.11", "0.4.0-beta.2", true},   {"0.4.0-beta.2", "0.4.0-beta.11", false},
      {"0.4.0-beta.10", "0.4.0-beta.9", true},   {"0.4.0-rc.1", "0.4.0-beta.11", true},
      {"0.4.0-beta.1", "0.4.0-beta", true},      {"0.4.0-beta", "0.4.0-beta.1", false},
      {"0.4.0-alpha", "0.4.0-1", true},          {"0.4.0-1", "0.4.0-alpha", false},
      {"0.4.0-beta.2", "0.4.0-beta.2", false},   {"0.4.0-rc.1", "0.4.0-rc.1+build9", false},
      {"0.4.0-x-2.1", "0.4.0-x-10.1", true},     {"0.4.1-beta.1", "0.4.0", true},
      {"0.4.0-beta..1", "0.4.0-beta", false},    {"0.4.0-beta_2", "0.4.0-beta", false},
      {"0.4.0-", "0.3.0", false},
  };
  for (auto& c : cases) EXPECT_EQ(update::is_newer_version(c.announced, c.running), c.newer) << c.announced;
}

// The whole text must be a number: a sign is accepted, but leading space, trailing letters and a
// lone plus are not. Twenty nines do not fit in 64 bits and give nothing, rather than a clamped or
// wrapped time.
TEST(UpdateStore, StoredTimesAndAnswersAreReadStrictly) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } times[] = {{"1750000000", 1750000000}, {"+1750000000", 1750000000}, {"-5", -5}, {"", std::nullopt},
               {"+", std::nullopt},       {"abc", std::nullopt},       {"12a", std::nullopt},
               {" 12", std::nullopt},     {"99999999999999999999", std::nullopt}};
  for (auto& c : times) EXPECT_EQ(update::read_unix_seconds(c.text), c.seconds) << c.text;

  // Unknown fields and spaces after the object are ignored, and null notes read like absent ones.
  // A repeated version is refused, since either value could be meant, and so are other text after
  // the object and JSON that is not an object.
  const struct {
    const char* text;
    std::optional<UpdateInfo> info;
  } answers[] = {
      {R"({"version":"0.5.0","notes":"Faster"})", UpdateInfo{"0.5.0", "Faster"}},
      {R"({"version":"0.5.0"})", UpdateInfo{"0.5.0", std::nullopt}},
      {R"({"notes":null,"other":{"version":1},"version":"0.5.0"}  )", UpdateInfo{"0.5.0", std::nullopt}},
      {R"({"version":"0.5.0","version":"0.6.0"})", std::nullopt},
      {R"({"version":"0.5.0"} x)", std::nullopt},
      {R"({"notes":"n"})", std::nullopt},
      {R"(["0.5.0"])", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : answers) EXPECT_EQ(update::update_info_from_text(c.text), c.info) << c.text;
  // Here absent values are written as null, so the receiver finds all three keys. The stored form
  // is a different one: it has no cannotInstall.
  EXPECT_EQ(update::update_info_to_json({"0.5.0", std::nullopt}).dump(),
            R"({"version":"0.5.0","notes":null,"cannotInstall":null})");
}

// A file that cannot be opened reads as an empty string, so a missing signature file would show up
// as an empty entry in the recorder, not as an exception.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs nothing; remembers the bytes of the files it was given, and the signatures beside them.
struct RecordingInstaller : update::Installer {
  // Contents are kept rather than paths, because the download folder is gone once install_update
  // returns.
  std::vector<std::string> packages;
  std::vector<std::string> signatures;
  std::vector<std::string> versions;
  // When set, install returns this failure, but only after it has recorded the call.
  std::optional<update::UpdateFailure> fails;
  // The answer of can_install when set. It stays in force until a test resets it.
  std::optional<update::UpdateFailure> not_ready;
  std::optional<std::string> installed;  // the version the package manager has
  std::optional<std::string> installed_version() override { return installed; }
  update::UpdateOutcome<void> can_install() override {
    if (not_ready) return std::unexpected(*not_ready);
    return {};
  }
  // Recording comes before the failure, so packages also counts installs that failed. An empty
  // list therefore proves that install was not reached at all.
  update::UpdateOutcome<void> install(const std::string& package_file, const std::string& version) override {
    packages.push_back(file_text(package_file));
    // The signature must lie at signature_path of the package while install runs: an installer can
    // then verify the package again from the two files alone.
    signatures.push_back(file_text(update::signature_path(package_file)));
    versions.push_back(version);
    // The folder it lies in is this user's alone.
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(package_file).parent_path()).permissions(),
              std::filesystem::perms::owner_all);
    if (fails) return std::unexpected(*fails);
    return {};
  }
};

// Members are built in the order they are declared. make_setup reads temp, server, key and
// installer, so setup must stay below them; moving it up would use members that do not exist yet.
struct Updates : ::testing::Test {
  testing::TempFolder temp;
  std::shared_ptr<AppState> state = testing::make_app_state(temp / "data");
  testing::HttpServer server;
  testing::MinisignSigner key;
  // The same object is held by setup, so what a test sets here changes the next call of the
  // updater.
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::shared_ptr<update::UpdaterSetup> setup = make_setup();
  // A fixed time in Unix seconds, handed to check_update, so the tests of the daily interval do
  // not depend on the clock.
  const std::int64_t now = 1'750'000'000;
  const std::string package = "a Debian package, signed";

  // The running version is 0.4.0, which makes 0.5.0 the usual newer one in the tests. The
  // protocols are set to plain HTTP because the local server speaks nothing else.
  std::shared_ptr<update::UpdaterSetup> make_setup() {
    auto made = std::make_shared<update::UpdaterSetup>();
    made->config.endpoint = server.url("/latest.json");
    made->config.public_key = key.public_key();
    made->config.running_version = "0.4.0";
    made->config.download_folder = (temp / "data/updates").string();
    made->config.protocols = "http";
    made->installer = installer;
    return made;
  }
  // A signature as the release command makes it: its trusted comment names the version.
  std::string signed_as(const std::string& version, const std::string& bytes) const {
    // False keeps the prehashed form, the one that read_signature and verify_file accept; true
    // would make the plain form, which they refuse.
    return key.sign(bytes, false, "version:" + version + " file:kelbo_" + version + "_amd64.deb");
  }
  // The package address carries the version, while the manifest address stays fixed. The bytes
  // served are those of the package member whatever was signed, so a test that needs other bytes
  // must call server.serve for the .deb after this, not before.
  void announce(const std::string& version, const std::string& signature, const char* notes = "Faster search") {
    Json manifest = {{"version", version}, {"url", server.url("/kelbo_" + version + ".deb")}, {"signature", signature}};
    // With null notes the key is left out of the manifest altogether, not sent as null.
    if (notes) manifest["notes"] = notes;
    server.serve("/latest.json", {200, manifest.dump()});
    server.serve("/kelbo_" + version + ".deb", {200, package});
  }
  void announce(const std::string& version) { announce(version, signed_as(version, package)); }
  // What the downloads left in their folder.
  std::vector<std::string> left_behind() const {
    // Directories are listed as well as files, so an emptied but undeleted download folder still
    // counts as left behind. The error code makes a missing folder an empty list instead of an
    // exception.
    std::vector<std::string> names;
    std::error_code error;
    for (auto& entry : std::filesystem::recursive_directory_iterator(temp / "data/updates", error))
      names.push_back(entry.path().string());
    return names;
  }
  // Counts over the whole life of the server, not since the last call.
  std::size_t package_requests() {
    std::size_t count = 0;
    for (auto& request : server.requests()) count += request.path.ends_with(".deb");
    return count;
  }
  // No value deletes the row, which differs from storing an empty string: the tests need both a
  // missing key and an empty one. A failed ASSERT here leaves only this helper, and the test goes
  // on.
  void store(const char* key_name, std::optional<std::string> value) {
    auto db = lock_db(*state);
    if (value)
      ASSERT_TRUE(set_setting(*db, key_name, *value));
    else
      ASSERT_TRUE(db_execute(*db, "DELETE FROM settings WHERE key = ?1", {std::string(key_name)}));
  }
  // An empty optional means that the key has no row. An empty string is a stored value, which for
  // the available version means that the last check found nothing newer.
  std::optional<std::string> stored(const char* key_name) {
    auto db = lock_db(*state);
    return get_setting(*db, key_name).value();
  }
  // Also a running total, so tests that check repeatedly take the count before and after and
  // compare the difference.
  std::size_t manifest_requests() {
    std::size_t count = 0;
    for (auto& request : server.requests()) count += request.path == "/latest.json";
    return count;
  }
  // Zero stands for the fixture's now, so a check at the epoch itself cannot be asked for through
  // this helper.
  Result<std::optional<UpdateInfo>> check(TestVariables vars = {}, std::int64_t at = 0) {
    return update::check_update(*state, setup.get(), vars, at ? at : now);
  }
};

// No time is stored at first, so the first check goes to the network. The second is dated exactly
// one interval later, which is just late enough to ask again; a second earlier it would repeat the
// stored 0.5.0.
TEST_F(Updates, ANetworkCheckStoresItsTimeAndAnswer) {
  testing::LogCapture log;
  announce("0.5.0");
  auto found = check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (UpdateInfo{"0.5.0", "Faster search"}));
  EXPECT_EQ(stored(update::kLastCheckKey), std::to_string(now));
  EXPECT_EQ(stored(update::kAvailableKey), R"({"version":"0.5.0","notes":"Faster search"})");
  EXPECT_EQ(log.messages("kelbo_lib::update"),
            std::vector<std::string>{"update: version 0.5.0 is available (running 0.4.0)"});

  announce("0.4.0");
  found = check({}, now + update::kCheckEverySeconds);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  // Finding nothing newer overwrites the earlier answer with an empty text. If 0.5.0 stayed, it
  // would be offered again for the rest of the day.
  EXPECT_EQ(stored(update::kAvailableKey), "");
  EXPECT_EQ(log.messages("kelbo_lib::update").back(), "update: running 0.4.0, nothing newer");
}

// The interval is half open: after 86,399 seconds the stored answer still holds, after 86,400 it
// does not. An age of -1 is a stored time in the future, as when the clock was set back; it asks
// at once, or checks could stay silent until the clock caught up.
TEST_F(Updates, WithinADayTheStoredAnswerIsGivenWithoutAskingTheNetwork) {
  announce("0.9.0");
  const struct {
    std::int64_t ago;
    bool asks;
  } times[] = {{0, false}, {86'399, false}, {86'400, true}, {-1, true}, {1'000'000, true}};
  // The server has 0.9.0 and the settings 0.5.0, so the version found tells where the answer came
  // from. Both rows are stored anew in each round because a network check overwrites them.
  for (auto& t : times) {
    store(update::kLastCheckKey, std::to_string(now - t.ago));
    store(update::kAvailableKey, R"({"version":"0.5.0"})");
    const std::size_t before = manifest_requests();
    auto found = check();
    ASSERT_TRUE(found) << t.ago;
    EXPECT_EQ(manifest_requests() - before, t.asks ? 1u : 0u) << t.ago;
    EXPECT_EQ((*found)->version, t.asks ? "0.9.0" : "0.5.0") << t.ago;
  }
}

TEST_F(Updates, AnUnreadableTimeCountsAsNoEarlierCheck) {
  announce("0.5.0");
  // The text with a trailing x begins with the digits of now. Read leniently it would count as a
  // check made this very second and no request would follow, so the row proves that the whole text
  // must be a number.
  for (std::optional<std::string> text : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "", "+", "abc", "1750000000x", "99999999999999999999"}) {
    store(update::kLastCheckKey, text);
    const std::size_t before = manifest_requests();
    ASSERT_TRUE(check());
    EXPECT_EQ(manifest_requests() - before, 1u) << text.value_or("(missing)");
  }
  // A leading plus reads like the digits without it: within the day.
  store(update::kLastCheckKey, "+" + std::to_string(now - 10));
  const std::size_t before = manifest_requests();
  ASSERT_TRUE(check());
  EXPECT_EQ(manifest_requests(), before);
}

// An unreadable or missing answer means no update and does not cause a request: the stored time
// alone decides about asking. The stored version is compared with the running one again, so an
// answer from before an update is not offered after it.
TEST_F(Updates, TheStoredAnswerWithinTheDay) {
  store(update::kLastCheckKey, std::to_string(now - 60));
  const struct {
    std::optional<std::string> stored;
    std::optional<UpdateInfo> answer;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"version":"0.5.0"})", UpdateInfo{"0.5.0", std::nullopt}},
      {R"({"version":"0.4.0","notes":"this one"})", std::nullopt},  // the running version
  };
  for (auto& c : cases) {
    store(update::kAvailableKey, c.stored);
    auto found = check();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, c.answer) << c.stored.value_or("(missing)");
  }
  EXPECT_EQ(manifest_requests(), 0u);
}

// The first flag is test mode, the second the update test. The setting is off and the last check
// is a minute old, so without both flags there are two reasons not to ask. A stored 0.5.0 is
// present as well, yet the rows without an answer do not return it: turning checks off also hides
// what an earlier one found.
TEST_F(Updates, TheSettingAndTheTestVariablesDecideWhetherToAsk) {
  announce("0.5.0");
  Settings off;
  off.check_updates = false;
  ASSERT_TRUE(save_settings(*state, off));
  store(update::kLastCheckKey, std::to_string(now - 60));
  store(update::kAvailableKey, R"({"version":"0.5.0"})");

  const struct {
    TestVariables vars;
    bool answers;
    bool asks;
  } cases[] = {
      {{false, false}, false, false},  // turned off
      {{true, false}, false, false},   // test mode without the update test
      {{false, true}, false, false},   // the update test alone changes nothing
      {{true, true}, true, true},      // both: always asks, whatever the setting and the time
  };
  for (auto& c : cases) {
    const std::size_t before = manifest_requests();
    auto found = check(c.vars);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->has_value(), c.answers);
    EXPECT_EQ(manifest_requests() - before, c.asks ? 1u : 0u);
  }
  // Test mode without the update test leaves the keys alone even when the day has passed.
  store(update::kLastCheckKey, "5");
  ASSERT_TRUE(check({true, false}));
  EXPECT_EQ(stored(update::kLastCheckKey), "5");
}

// Either missing part is enough to turn updates off, even with both test flags set. A check then
// answers quietly that there is nothing, while an install, which someone asked for, is a
// validation error.
TEST_F(Updates, ABuildWithoutAnAddressOrKeyAsksNoOne) {
  announce("0.5.0");
  store(update::kLastCheckKey, "5");
  for (auto [endpoint, public_key] : {std::pair{"", "key"}, std::pair{"address", ""}}) {
    // The words in the pairs are only marks for which part is present. They are compared as
    // std::string because comparing two char pointers would compare addresses.
    setup->config.endpoint = endpoint == std::string("address") ? server.url("/latest.json") : "";
    setup->config.public_key = public_key == std::string("key") ? key.public_key() : "";
    for (TestVariables vars : {TestVariables{}, TestVariables{true, true}}) {
      auto found = check(vars);
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_FALSE(*found);
      auto installed = update::install_update(setup.get(), vars);
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error().kind, ErrorCode::Validation);
      EXPECT_EQ(installed.error().message, messages::kNoUpdateChecks);
    }
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(stored(update::kLastCheckKey), "5");
  EXPECT_TRUE(installer->packages.empty());
}

// The three replies fail in different ways: by status, by not being JSON, and by lacking the
// address and signature. They end in one message for the user, and the detail goes to the log.
// Since the old time stays, the next check asks again instead of waiting a day.
TEST_F(Updates, AFailedCheckWritesNothingAndIsTheNetworkError) {
  testing::LogCapture log;
  store(update::kLastCheckKey, "5");
  store(update::kAvailableKey, R"({"version":"0.5.0"})");
  const std::vector<testing::HttpServer::Response> manifests = {{500, "down"}, {200, "not json"}, {200, R"({"version":"1.0.0"})"}};
  for (auto& manifest : manifests) {
    server.serve("/latest.json", manifest);
    auto found = check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, ErrorCode::Network);
    EXPECT_EQ(found.error().message, messages::kUpdateCheckFailed);
  }
  EXPECT_EQ(stored(update::kLastCheckKey), "5");
  EXPECT_EQ(stored(update::kAvailableKey), R"({"version":"0.5.0"})");
  EXPECT_TRUE(log.messages("kelbo_lib::update")[0].starts_with("update check: ")) << log.messages("kelbo_lib::update")[0];

  // Plain HTTP is refused unless the configuration allows it.
  announce("0.5.0");
  // The manifest served is a good one now, so the protocol is the only thing left to refuse.
  setup->config.protocols = "https";
  EXPECT_EQ(check().error().message, messages::kUpdateCheckFailed);
  // A missing setup is answered with the same error, so a caller need not test for it first.
  EXPECT_EQ(update::check_update(*state, nullptr, {}, now).error().message, messages::kUpdateCheckFailed);
}

// A good install makes two requests, the manifest and then the package, and the 24 bytes in the
// log are the length of the package member.
TEST_F(Updates, InstallRunsOnlyAPackageWhoseSignatureVerifies) {
  testing::LogCapture log;
  announce("0.5.0");
  auto installed = update::install_update(setup.get(), {});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installer->packages, std::vector<std::string>{package});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/kelbo_0.5.0.deb");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
  EXPECT_EQ(log.messages("kelbo_lib::update"),
            std::vector<std::string>{"update: 0.5.0 downloaded (24 bytes) and its signature verified"});

  testing::MinisignSigner stranger;
  // The first two signatures both name 0.5.0, so the version check cannot be what refuses them:
  // one was made over a package with an extra "!", the other by a stranger's key over the right
  // bytes.
  for (const std::string& signature : {signed_as("0.5.0", package + "!"), stranger.sign(package, false, "version:0.5.0"),
                                       std::string("bm9wZQ==")}) {
    announce("0.5.0", signature);
    auto refused = update::install_update(setup.get(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::UpdateSignature);
    EXPECT_EQ(refused.error().message, messages::kUpdateSignature);
  }
  EXPECT_EQ(installer->packages.size(), 1u);
  // The downloaded files went with their folders, whether installed or refused.
  EXPECT_EQ(left_behind(), std::vector<std::string>{});

  // What a download cut short by a crash left behind goes at the next one.
  temp.write("data/updates/update-Ab12Cd/kelbo-update.deb", "half a package");
  announce("0.5.0");
  ASSERT_TRUE(update::install_update(setup.get(), {}));
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// The first row is the telling one: the server sends the 0.3.0 package with its own valid
// signature, under the name of 0.5.0. Key and bytes agree, so only the version in the trusted
// comment keeps the older package from being installed.
TEST_F(Updates, TheSignatureMustNameTheAnnouncedVersion) {
  const std::string older_package = "the 0.3.0 package, genuinely signed";
  const struct {
    const char* what;
    std::string signature;
  } cases[] = {
      {"an older package's own signature", signed_as("0.3.0", older_package)},
      {"a signature that names no version", key.sign(package)},
      {"a signature that names two", key.sign(package, false, "version:0.5.0 version:0.3.0")},
      {"a version only almost the same", signed_as("0.5.0-rc1", package)},
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    announce("0.5.0", c.signature);
    // Must follow announce, which has just served the usual package at this address.
    server.serve("/kelbo_0.5.0.deb", {200, older_package});
    auto refused = update::install_update(setup.get(), {});
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().kind, ErrorCode::UpdateSignature) << c.what;
    EXPECT_TRUE(log.messages("kelbo_lib::update").back().starts_with("update download: ")) << c.what;
  }
  // Refused before the package was asked for: nothing fetched, written or run.
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
  EXPECT_TRUE(installer->packages.empty());
}

// The signature fits the 1001 bytes, so size is the only reason to refuse. With a length announced
// it could be refused at once; without one, the bytes must be counted as they arrive. Both ways
// end in the same message and leave no part of the file.
TEST_F(Updates, TheDownloadIsCappedWhetherOrNotItsLengthIsAnnounced) {
  setup->config.package_cap = 1000;
  const std::string large(1001, 'p');
  for (bool announced : {true, false}) {
    testing::LogCapture log;
    announce("0.5.0", signed_as("0.5.0", large));
    server.serve("/kelbo_0.5.0.deb", {.body = large, .announce_length = announced});
    auto refused = update::install_update(setup.get(), {});
    ASSERT_FALSE(refused) << announced;
    EXPECT_EQ(refused.error().message, messages::kUpdateDownloadFailed) << announced;
    EXPECT_TRUE(log.messages("kelbo_lib::update").back().starts_with("update download: the reply is larger than 1000 bytes"))
        << log.messages("kelbo_lib::update").back();
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
  }
  // Exactly the cap is fine, announced or not.
  const std::string fits(1000, 'p');
  announce("0.5.0", signed_as("0.5.0", fits));
  server.serve("/kelbo_0.5.0.deb", {.body = fits, .announce_length = false});
  ASSERT_TRUE(update::install_update(setup.get(), {}));
  EXPECT_EQ(installer->packages, std::vector<std::string>{fits});

  // The manifest has its own, small cap.
  server.serve("/latest.json", {.body = std::string(64 * 1024 + 1, ' ')});
  // Trouble with the manifest during an install is reported as a failed check, not as a failed
  // download.
  EXPECT_EQ(update::install_update(setup.get(), {}).error().message, messages::kUpdateCheckFailed);
}

// The time-out measures silence, not the whole transfer. Forty bytes in pieces of three make 14
// pieces, about two seconds at 150 ms apart, yet no gap comes near 600 ms. In the second half ten
// bytes arrive and then nothing for 3000 ms.
TEST_F(Updates, AStalledDownloadGivesUpWhileASlowOneFinishes) {
  setup->config.stall_timeout = std::chrono::milliseconds(600);
  const std::string body(40, 's');
  // Slow but moving: a piece every 150 ms, two seconds in all, far beyond the stall time-out.
  announce("0.5.0", signed_as("0.5.0", body));
  server.serve("/kelbo_0.5.0.deb", {.body = body, .piece = 3, .pause = std::chrono::milliseconds(150)});
  auto slow = update::install_update(setup.get(), {});
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(installer->packages, std::vector<std::string>{body});

  // Stalled: a first piece, then nothing for longer than the time-out.
  testing::LogCapture log;
  // The manifest and signature from above still fit, because the body is the same: only the pace
  // differs between the two installs.
  server.serve("/kelbo_0.5.0.deb", {.body = body, .piece = 10, .pause = std::chrono::milliseconds(3000)});
  auto stalled = update::install_update(setup.get(), {});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message, messages::kUpdateDownloadFailed);
  EXPECT_TRUE(log.messages("kelbo_lib::update").back().starts_with("update download: no bytes arrived for 600 ms"))
      << log.messages("kelbo_lib::update").back();
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
  EXPECT_EQ(installer->packages.size(), 1u);
}

// Goes through the stages in order: nothing newer ends before any download, a 404 ends in the
// download, and the table covers failures of the installer itself.
TEST_F(Updates, InstallFailuresByStage) {
  announce("0.4.0");
  auto result = update::install_update(setup.get(), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorCode::Validation);
  EXPECT_EQ(result.error().message, messages::kAlreadyUpToDate);

  announce("0.5.0");
  server.serve("/kelbo_0.5.0.deb", {404, "gone"});
  result = update::install_update(setup.get(), {});
  EXPECT_EQ(result.error().kind, ErrorCode::Network);
  EXPECT_EQ(result.error().message, messages::kUpdateDownloadFailed);

  // What the installer says decides the sentence, and whether trying again can help: only a
  // password not given and other failures of the install step (updateInstall) offer it.
  using update::FailureKind;
  const struct {
    FailureKind kind;
    ErrorCode code;
    const char* message;
  } installs[] = {
      {FailureKind::Other, ErrorCode::UpdateInstall, messages::kUpdateInstallFailed},
      {FailureKind::PasswordNotGiven, ErrorCode::UpdateInstall, messages::kUpdatePasswordNotGiven},
      {FailureKind::Signature, ErrorCode::UpdateSignature, messages::kUpdateSignature},
      {FailureKind::AlreadyInstalled, ErrorCode::UpdateInstalled, messages::kUpdateAlreadyInstalled},
      {FailureKind::Older, ErrorCode::UpdateRefused, messages::kUpdateOlder},
      {FailureKind::MissingDependency, ErrorCode::UpdateRefused, messages::kUpdateMissingDependency},
      {FailureKind::NeedsAdministrator, ErrorCode::UpdateRefused, messages::kUpdateNeedsAdministrator},
  };
  // Puts the package back in place of the 404 reply, without which no row below would reach the
  // installer.
  announce("0.5.0");
  for (auto& c : installs) {
    // This text is for the log at most: the message compared below depends on the kind alone.
    installer->fails = update::UpdateFailure{c.kind, "what the installer said"};
    result = update::install_update(setup.get(), {});
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().kind, c.code) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Two versions count, the one running and the one the package manager has, and an announcement
// must be newer than both. With 0.4.0 running and 0.6.0 installed, 0.5.0 is no update although it
// is newer than the running copy.
TEST_F(Updates, AVersionTheAdministratorInstalledMeanwhileIsNoUpdate) {
  // This copy runs 0.4.0; the package manager has 0.5.0, which an administrator installed with apt.
  installer->installed = "0.5.0";
  announce("0.5.0");
  testing::LogCapture log;
  auto found = check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(*found);
  EXPECT_EQ(stored(update::kAvailableKey), "");
  EXPECT_EQ(log.messages("kelbo_lib::update").back(), "update: version 0.5.0 is installed already (running 0.4.0)");
  // Nor from what an earlier check of the day found.
  store(update::kAvailableKey, R"({"version":"0.5.0"})");
  // The answer was put in the settings by hand, so this shows that the installed version is asked
  // for again when a stored answer is read.
  found = check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);

  // Update now fetches nothing: it says Kelbo is up to date, and a restart brings the new version.
  auto installed = update::install_update(setup.get(), {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind, ErrorCode::UpdateInstalled);
  EXPECT_EQ(installed.error().message, messages::kUpdateAlreadyInstalled);
  // An older announcement than what is installed is no update either.
  installer->installed = "0.6.0";
  EXPECT_EQ(update::install_update(setup.get(), {}).error().kind, ErrorCode::UpdateInstalled);
  EXPECT_FALSE(*check({}, now + update::kCheckEverySeconds));
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_TRUE(installer->packages.empty());

  // The version installed is older than the one announced: that is still offered and installed.
  installer->installed = "0.4.0";
  store(update::kAvailableKey, R"({"version":"0.5.0"})");
  EXPECT_EQ(check()->value().version, "0.5.0");
  ASSERT_TRUE(update::install_update(setup.get(), {}));
  EXPECT_EQ(installer->packages, std::vector<std::string>{package});
}

// The installer's can_install is asked before the package is fetched, so nobody waits for a
// download that cannot be used.
TEST_F(Updates, WhatKeepsAnInstallFromWorkingIsToldBeforeTheDownload) {
  installer->not_ready = update::UpdateFailure{update::FailureKind::NeedsAdministrator, "pkexec is missing"};
  announce("0.5.0");
  auto refused = update::install_update(setup.get(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::UpdateRefused);
  EXPECT_EQ(refused.error().message, messages::kUpdateNeedsAdministrator);
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// A computer that cannot install updates at all says so with the newer version, before anyone
// presses Update; it is never stored, and a trouble that trying again may clear is not told early.
TEST_F(Updates, TheCheckTellsWhenThisComputerCannotInstall) {
  announce("0.5.0");
  installer->not_ready = update::UpdateFailure{update::FailureKind::NeedsAdministrator, "pkexec is missing"};
  testing::LogCapture log;
  auto found = check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->cannot_install, messages::kUpdateNeedsAdministrator);
  // The reason is absent from the stored text. It depends on the computer at this moment, and a
  // stored one would outlast its cause, for example after pkexec had been added.
  EXPECT_EQ(stored(update::kAvailableKey), R"({"version":"0.5.0","notes":"Faster search"})");
  // The day's stored answer carries it too, found anew.
  auto cached = check();
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->cannot_install, messages::kUpdateNeedsAdministrator);
  EXPECT_EQ(manifest_requests(), 1u);
  for (const auto& line : log.messages("kelbo_lib::update")) EXPECT_EQ(line.find("pkexec"), std::string::npos) << line;

  // Of the two kinds tried here only the missing administrator rights are told early; this one may
  // pass, so the update is offered without a warning.
  installer->not_ready = update::UpdateFailure{update::FailureKind::Other, "the update helper cannot run"};
  EXPECT_EQ(check()->value().cannot_install, std::nullopt);
  installer->not_ready.reset();
  EXPECT_EQ(check()->value().cannot_install, std::nullopt);
  // A test run never installs, so nothing keeps it from its dry run.
  installer->not_ready = update::UpdateFailure{update::FailureKind::NeedsAdministrator, "pkexec is missing"};
  EXPECT_EQ(check({true, true})->value().cannot_install, std::nullopt);
}

// The restart callback runs inside install_update and lists the folder at that moment. The
// expected value is one call that saw an empty list. A new process would leave no one to delete
// the download, so the clean-up must come first.
TEST_F(Updates, AnInstalledUpdateStartsKelboAgainOnlyOnceItsDownloadIsGone) {
  std::vector<std::vector<std::string>> left_at_restart;
  setup->restart = [&] { left_at_restart.push_back(left_behind()); };
  const std::string signature = signed_as("0.5.0", package);
  announce("0.5.0", signature);
  ASSERT_TRUE(update::install_update(setup.get(), {}));
  EXPECT_EQ(left_at_restart, std::vector<std::vector<std::string>>{{}});
  // The installer was given the announced version and the signature file beside the package.
  EXPECT_EQ(installer->versions, std::vector<std::string>{"0.5.0"});
  // The file beside the package holds the decoded signature, not the Base64 text of the manifest.
  EXPECT_EQ(installer->signatures, std::vector<std::string>{update::base64_decode(signature).value()});

  // A failed install starts nothing.
  installer->fails = update::UpdateFailure{update::FailureKind::Other, "apt-get could not install the package"};
  ASSERT_FALSE(update::install_update(setup.get(), {}));
  EXPECT_EQ(left_at_restart.size(), 1u);
}

// The two download folders go with their contents, one holding a package and the other only a
// signature. A file directly in the folder stays, so the sweep does not simply empty it.
TEST_F(Updates, WhatADownloadCutShortLeftIsSweptAtStart) {
  temp.write("data/updates/update-Ab12Cd/kelbo-update.deb", "half a package");
  temp.write("data/updates/update-Ef34Gh/kelbo-update.deb.minisig", "a signature");
  temp.write("data/updates/notes.txt", "not a download");
  update::sweep_downloads(setup->config.download_folder);
  EXPECT_EQ(left_behind(), std::vector<std::string>{(temp / "data/updates/notes.txt").string()});
}

// The dry run goes through the download and the signature check and stops before the installer.
// With both flags even the running 0.4.0 is taken as an update, so an end-to-end run needs no
// newer release.
TEST_F(Updates, ATestRunNeverInstalls) {
  const struct {
    TestVariables vars;
    const char* announced;
  } cases[] = {
      {{true, true}, "0.4.0"},   // the update test: the running version counts as newer
      {{true, false}, "0.5.0"},  // test mode alone: a newer version is downloaded and checked, no more
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    announce(c.announced);
    auto result = update::install_update(setup.get(), c.vars);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(log.messages("kelbo_lib::update").back(), fmt::format("update: dry run, so {} is not installed", c.announced));
  }
  EXPECT_TRUE(installer->packages.empty());
  // One for each row: the dry runs did fetch their packages, so the empty installer above is not
  // due to an early stop.
  EXPECT_EQ(package_requests(), 2u);
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// The commands take no TestVariables, so the two environment variables are held at null to keep
// the surroundings of the test run out. The context keeps a pointer to the pool, which must
// therefore be declared first and outlive it.
TEST_F(Updates, TheCommandsAnswerTheInfoNullOrTheErrorReply) {
  ThreadPool pool{"test-pool", 1};
  commands::CommandContext context{nullptr, &pool, state, nullptr};
  context.updater = setup;
  testing::ScopedEnv roots{"KELBO_ROOTS", nullptr};
  testing::ScopedEnv verify{"KELBO_UPDATE_VERIFY", nullptr};
  announce("0.5.0", signed_as("0.5.0", package), nullptr);
  auto answer = testing::call_command(context, "check_update");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.dump(), R"({"version":"0.5.0","notes":null,"cannotInstall":null})");
  installer->not_ready = update::UpdateFailure{update::FailureKind::NeedsAdministrator, "pkexec is missing"};
  answer = testing::call_command(context, "check_update");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["cannotInstall"], messages::kUpdateNeedsAdministrator);
  // Without the reset the install below would be refused for want of an administrator before its
  // package was fetched, and the signature would not be tested.
  installer->not_ready.reset();

  // A new key signs the right bytes and names the right version, so only the key is wrong. The
  // whole reply is compared, which also shows that it carries nothing beyond the code and the
  // message.
  announce("0.5.0", testing::MinisignSigner().sign(package, false, "version:0.5.0"));
  answer = testing::call_command(context, "install_update");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json({{"code", "updateSignature"}, {"message", messages::kUpdateSignature}}));
}

}  // namespace
}  // namespace kelbo
