#include <gtest/gtest.h>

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
#include "update/minisign.hpp"
#include "update/update.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

using update::TestVariables;
using update::UpdateInfo;

TEST(Minisign, OnlyTheSignatureOfTheSameBytesByTheConfiguredKeyVerifies) {
  testing::MinisignSigner key;
  testing::MinisignSigner other;
  const std::string package = "the package's bytes\n";
  std::string bad_comment = update::base64_decode(key.sign(package)).value();
  bad_comment.replace(bad_comment.find("timestamp"), 9, "TIMESTAMP");
  std::string other_algorithm = update::base64_decode(key.sign(package)).value();
  const struct {
    const char* what;
    std::string bytes;
    std::string signature;
    std::string public_key;
    bool verifies;
  } cases[] = {
      {"prehashed", package, key.sign(package), key.public_key(), true},
      {"plain", package, key.sign(package, true), key.public_key(), true},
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
    auto verified = update::verify_minisign(c.bytes, c.signature, c.public_key);
    EXPECT_EQ(verified.has_value(), c.verifies) << c.what;
    if (!verified) {
      EXPECT_TRUE(verified.error().signature) << c.what;
    }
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
  };
  for (auto& c : cases) EXPECT_EQ(update::is_newer_version(c.announced, c.running), c.newer) << c.announced;
}

TEST(UpdateStore, StoredTimesAndAnswersAreReadStrictly) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } times[] = {{"1750000000", 1750000000}, {"+1750000000", 1750000000}, {"-5", -5}, {"", std::nullopt},
               {"+", std::nullopt},       {"abc", std::nullopt},       {"12a", std::nullopt},
               {" 12", std::nullopt},     {"99999999999999999999", std::nullopt}};
  for (auto& c : times) EXPECT_EQ(update::read_unix_seconds(c.text), c.seconds) << c.text;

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
  EXPECT_EQ(update::update_info_to_json({"0.5.0", std::nullopt}).dump(), R"({"version":"0.5.0","notes":null})");
}

// Installs nothing; remembers what it was given.
struct RecordingInstaller : update::Installer {
  std::vector<std::string> packages;
  bool fails = false;
  update::UpdateOutcome<void> install(const std::string& package) override {
    packages.push_back(package);
    if (fails) return update::other_failure("dpkg said no");
    return {};
  }
};

struct Updates : ::testing::Test {
  testing::TempFolder temp;
  std::shared_ptr<AppState> state = testing::make_app_state(temp / "data");
  testing::HttpServer server;
  testing::MinisignSigner key;
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::shared_ptr<update::UpdaterSetup> setup = std::make_shared<update::UpdaterSetup>(
      update::UpdaterSetup{{server.url("/latest.json"), key.public_key(), "0.4.0", 20, "http"}, installer});
  const std::int64_t now = 1'750'000'000;
  const std::string package = "a Debian package, signed";

  void announce(const std::string& version, const std::string& signature, const char* notes = "Faster search") {
    Json manifest = {{"version", version}, {"url", server.url("/kelbo_" + version + ".deb")}, {"signature", signature}};
    if (notes) manifest["notes"] = notes;
    server.serve("/latest.json", {200, manifest.dump()});
    server.serve("/kelbo_" + version + ".deb", {200, package});
  }
  void store(const char* key_name, std::optional<std::string> value) {
    auto db = lock_db(*state);
    if (value)
      ASSERT_TRUE(set_setting(*db, key_name, *value));
    else
      ASSERT_TRUE(db_execute(*db, "DELETE FROM settings WHERE key = ?1", {std::string(key_name)}));
  }
  std::optional<std::string> stored(const char* key_name) {
    auto db = lock_db(*state);
    return get_setting(*db, key_name).value();
  }
  std::size_t manifest_requests() {
    std::size_t count = 0;
    for (auto& request : server.requests()) count += request.path == "/latest.json";
    return count;
  }
  Result<std::optional<UpdateInfo>> check(TestVariables vars = {}, std::int64_t at = 0) {
    return update::check_update(*state, setup.get(), vars, at ? at : now);
  }
};

TEST_F(Updates, ANetworkCheckStoresItsTimeAndAnswer) {
  testing::LogCapture log;
  announce("0.5.0", key.sign(package));
  auto found = check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (UpdateInfo{"0.5.0", "Faster search"}));
  EXPECT_EQ(stored(update::kLastCheckKey), std::to_string(now));
  EXPECT_EQ(stored(update::kAvailableKey), R"({"version":"0.5.0","notes":"Faster search"})");
  EXPECT_EQ(log.messages("kelbo_lib::update"),
            std::vector<std::string>{"update: version 0.5.0 is available (running 0.4.0)"});

  announce("0.4.0", key.sign(package));
  found = check({}, now + update::kCheckEverySeconds);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(stored(update::kAvailableKey), "");
  EXPECT_EQ(log.messages("kelbo_lib::update").back(), "update: running 0.4.0, nothing newer");
}

TEST_F(Updates, WithinADayTheStoredAnswerIsGivenWithoutAskingTheNetwork) {
  announce("0.9.0", key.sign(package));
  const struct {
    std::int64_t ago;
    bool asks;
  } times[] = {{0, false}, {86'399, false}, {86'400, true}, {-1, true}, {1'000'000, true}};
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
  announce("0.5.0", key.sign(package));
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

TEST_F(Updates, TheSettingAndTheTestVariablesDecideWhetherToAsk) {
  announce("0.5.0", key.sign(package));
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
  announce("0.5.0", key.sign(package));
  setup->config.protocols = "https";
  EXPECT_EQ(check().error().message, messages::kUpdateCheckFailed);
  EXPECT_EQ(update::check_update(*state, nullptr, {}, now).error().message, messages::kUpdateCheckFailed);
}

TEST_F(Updates, InstallRunsOnlyAPackageWhoseSignatureVerifies) {
  testing::LogCapture log;
  announce("0.5.0", key.sign(package));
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
  for (const std::string& signature : {key.sign(package + "!"), stranger.sign(package), std::string("bm9wZQ==")}) {
    announce("0.5.0", signature);
    auto refused = update::install_update(setup.get(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::UpdateSignature);
    EXPECT_EQ(refused.error().message, messages::kUpdateSignature);
  }
  EXPECT_EQ(installer->packages.size(), 1u);
}

TEST_F(Updates, InstallFailuresByStage) {
  announce("0.4.0", key.sign(package));
  auto result = update::install_update(setup.get(), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorCode::Validation);
  EXPECT_EQ(result.error().message, messages::kAlreadyUpToDate);

  announce("0.5.0", key.sign(package));
  server.serve("/kelbo_0.5.0.deb", {404, "gone"});
  result = update::install_update(setup.get(), {});
  EXPECT_EQ(result.error().kind, ErrorCode::Network);
  EXPECT_EQ(result.error().message, messages::kUpdateDownloadFailed);

  announce("0.5.0", key.sign(package));
  installer->fails = true;
  result = update::install_update(setup.get(), {});
  EXPECT_EQ(result.error().kind, ErrorCode::UpdateInstall);
  EXPECT_EQ(result.error().message, messages::kUpdateInstallFailed);
}

TEST_F(Updates, TheTestRunStopsAfterTheVerification) {
  testing::LogCapture log;
  announce("0.4.0", key.sign(package));  // the running version counts as newer here
  auto result = update::install_update(setup.get(), {true, true});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(installer->packages.empty());
  EXPECT_EQ(log.messages("kelbo_lib::update").back(), "update: dry run, so 0.4.0 is not installed");
}

TEST_F(Updates, TheCommandsAnswerTheInfoNullOrTheErrorReply) {
  ThreadPool pool{"test-pool", 1};
  commands::CommandContext context{nullptr, &pool, state, nullptr};
  context.updater = setup;
  testing::ScopedEnv roots{"KELBO_ROOTS", nullptr};
  testing::ScopedEnv verify{"KELBO_UPDATE_VERIFY", nullptr};
  announce("0.5.0", key.sign(package), nullptr);
  auto answer = testing::call_command(context, "check_update");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.dump(), R"({"version":"0.5.0","notes":null})");

  announce("0.5.0", testing::MinisignSigner().sign(package));
  answer = testing::call_command(context, "install_update");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json({{"code", "updateSignature"}, {"message", messages::kUpdateSignature}}));
}

}  // namespace
}  // namespace kelbo
