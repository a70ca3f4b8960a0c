/*
 * Finds out whether a newer Kelbo is on offer, and downloads and installs it on request.
 * check_update works through newer_version, which answers from the settings while the last check
 * is recent and otherwise asks the network and stores the time and the result together.
 * install_update uses neither the settings nor the stored offer: it checks anew, asks the
 * installer whether it can go ahead, then downloads, installs and restarts. The database lock is
 * taken in short scopes that end before the network is asked. Failures of the updater and the
 * installer pass through update_error, which logs the detail and returns a sentence for the user.
 */
#include "update/update.hpp"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "log/log.hpp"
#include "state/state.hpp"

namespace kelbo::update {
namespace {

auto& update_log() { return log::target("kelbo_lib::update"); }

std::string_view stage_word(UpdateStage stage) {
  switch (stage) {
    case UpdateStage::Check: return "check";
    case UpdateStage::Download: return "download";
    case UpdateStage::Install: return "install";
  }
  return "check";
}

// Whether `version` is worth offering: newer than the Kelbo the package manager has installed
// too, which an administrator may have upgraded while this copy runs.
bool newer_than_installed(const UpdaterSetup* setup, const std::string& version) {
  // With no installer there is nothing to compare with, so the version counts as worth offering.
  if (!setup || !setup->installer) return true;
  const auto installed = setup->installer->installed_version();
  // When the installer gives no version the offer stands as well, so a failed query does not hide
  // an update.
  return !installed || is_newer_version(version, *installed);
}

// The sentence for a failure, and whether trying again can help (its kind).
AppError user_error(UpdateStage stage, const UpdateFailure& failure) {
  // A kind with a sentence of its own wins over the stage: a bad signature found during the
  // download is reported as UpdateSignature, not as a network error. Only Other falls through to
  // the stage's general sentence.
  switch (failure.kind) {
    case FailureKind::Signature: return AppError(ErrorCode::UpdateSignature, messages::kUpdateSignature);
    case FailureKind::AlreadyInstalled: return AppError(ErrorCode::UpdateInstalled, messages::kUpdateAlreadyInstalled);
    case FailureKind::Older: return AppError(ErrorCode::UpdateRefused, messages::kUpdateOlder);
    case FailureKind::MissingDependency: return AppError(ErrorCode::UpdateRefused, messages::kUpdateMissingDependency);
    case FailureKind::NeedsAdministrator: return AppError(ErrorCode::UpdateRefused, messages::kUpdateNeedsAdministrator);
    case FailureKind::PasswordNotGiven: return AppError(ErrorCode::UpdateInstall, messages::kUpdatePasswordNotGiven);
    case FailureKind::Other: break;
  }
  switch (stage) {
    case UpdateStage::Check: return AppError(ErrorCode::Network, messages::kUpdateCheckFailed);
    case UpdateStage::Download: return AppError(ErrorCode::Network, messages::kUpdateDownloadFailed);
    case UpdateStage::Install: return AppError(ErrorCode::UpdateInstall, messages::kUpdateInstallFailed);
  }
  return AppError(ErrorCode::Network, messages::kUpdateCheckFailed);
}

}  // namespace

Json update_info_to_json(const UpdateInfo& info) {
  Json json = Json::object();
  json["version"] = info.version;
  // Missing notes are written as null rather than left out, so the key is present either way.
  json["notes"] = info.notes ? Json(*info.notes) : Json();
  json["cannotInstall"] = info.cannot_install ? Json(*info.cannot_install) : Json();
  return json;
}

std::optional<UpdateInfo> update_info_from_text(std::string_view text) {
  bool repeated = false;
  // A key given twice is refused: the parser callback sees every key as it is read.
  auto seen_keys = std::make_shared<std::vector<std::set<std::string>>>();
  // The last argument turns exceptions off: malformed text yields a discarded value, which is not
  // an object and so is refused below.
  auto value = nlohmann::json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) {
          // There is one set of keys for each depth, emptied when an object opens, so two objects
          // in a row at the same depth may use the same key: [{"a":1},{"a":2}] counts as no
          // repeat.
          if (seen_keys->size() <= static_cast<std::size_t>(depth)) seen_keys->resize(depth + 1);
          (*seen_keys)[depth].clear();
        } else if (event == nlohmann::json::parse_event_t::key) {
          // A key is reported one level deeper than the start of its object, hence depth - 1: the
          // outermost object opens at 0 and its keys arrive at 1. In
          // {"version":"1.2.0","version":"1.3.0"} the second insert fails and sets `repeated`.
          // Repeats inside nested objects count too.
          if (!(*seen_keys)[depth - 1].insert(parsed.get<std::string>()).second) repeated = true;
        }
        return true;
      },
      false);
  if (repeated || !value.is_object()) return std::nullopt;
  auto version = value.find("version");
  if (version == value.end() || !version->is_string()) return std::nullopt;
  UpdateInfo info{version->get<std::string>(), std::nullopt};
  auto notes = value.find("notes");
  // Absent and null notes both mean none, while notes of another type refuse the whole text.
  if (notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::nullopt;
    info.notes = notes->get<std::string>();
  }
  return info;
}

std::optional<std::int64_t> read_unix_seconds(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // std::from_chars takes a minus but no plus, so the number is rebuilt without one: "+5" becomes
  // "5" and "-5" stays. A second sign, as in "+-5", has already failed the digits test.
  std::string number = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for 64 bits, such as 9223372036854775808, ends here as none instead of
  // being cut off.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

TestVariables read_test_variables() {
  // Only the presence of a variable counts; one set to an empty value is on as well.
  return {std::getenv("KELBO_ROOTS") != nullptr, std::getenv("KELBO_UPDATE_VERIFY") != nullptr};
}

AppError update_error(UpdateStage stage, const UpdateFailure& failure) {
  update_log().warn("update {}: {}", stage_word(stage), failure.text);
  return user_error(stage, failure);
}

std::optional<std::string> install_obstacle(const UpdaterSetup* setup, TestVariables vars) {
  if (vars.roots || !setup || !setup->installer) return std::nullopt;
  const auto ready = setup->installer->can_install();
  if (ready) return std::nullopt;
  // Asked at every check, so it is not logged: pressing Update logs it.
  AppError error = user_error(UpdateStage::Install, ready.error());
  // Only a refusal that trying again would not change is shown as an obstacle: an older package, a
  // missing dependency or the need for an administrator. Other failures of can_install leave the
  // offer without a remark.
  if (error.kind != ErrorCode::UpdateRefused) return std::nullopt;
  return std::move(error.message);
}

std::optional<UpdateInfo> cached_update(const AppState& state) {
  auto db = lock_db(state);
  auto stored = get_setting(*db, kAvailableKey);
  // A failed read, a setting never written and an empty text all count as no stored update;
  // newer_version writes the empty text when a check finds nothing to offer.
  if (!stored || !*stored || (*stored)->empty()) return std::nullopt;
  return update_info_from_text(**stored);
}

Result<Updater> build_updater(const UpdaterSetup* setup, TestVariables vars) {
  if (!setup) return std::unexpected(update_error(UpdateStage::Check, {FailureKind::Other, "no updater is registered"}));
  Updater updater{setup->config};
  // Replaces whatever timeout the configuration carried.
  updater.config.timeout_seconds = 20;
  if (vars.always_newer()) updater.newer = [](const std::string&, const std::string&) { return true; };
  return updater;
}

namespace {

// The newer version or none, asking the network at most once a day.
Result<std::optional<UpdateInfo>> newer_version(const AppState& state, const UpdaterSetup* setup, TestVariables vars,
                                                std::int64_t now) {
  // A missing setup is let through here; if no later test returns first, build_updater turns it
  // into an error.
  if (setup && !setup->config.checks_for_updates()) return std::nullopt;
  const bool check_updates = load_settings(state).check_updates;
  const std::string running = setup ? setup->config.running_version : std::string();
  if (vars.roots && !vars.verify) return std::nullopt;

  std::optional<std::int64_t> last_check;
  {
    auto db = lock_db(state);
    auto stored = get_setting(*db, kLastCheckKey);
    if (!stored) return std::unexpected(stored.error());
    // A stored time that cannot be read as a number leaves last_check empty, so the network is
    // asked, whereas a failed database read above ends the check.
    if (*stored) last_check = read_unix_seconds(**stored);
  }

  // A run in which every version counts as newer skips both the user's switch and the stored
  // answer, so it goes on to the network.
  if (!vars.always_newer()) {
    if (!check_updates) return std::nullopt;
    // The difference must not be negative: if the clock was set back, say from 1000 to 900, the
    // stored time lies in the future and the network is asked instead of waiting for the clock to
    // catch up.
    if (last_check && now - *last_check >= 0 && now - *last_check < kCheckEverySeconds) {
      auto cached = cached_update(state);
      // The stored offer may have been overtaken since it was written, by this copy now running
      // that version or by the package manager installing it.
      if (cached && (cached->version == running || !newer_than_installed(setup, cached->version))) return std::nullopt;
      return cached;
    }
  }

  auto updater = build_updater(setup, vars);
  if (!updater) return std::unexpected(updater.error());
  auto found = check(*updater);
  // Returns before the time is stored, so a failed check does not count and the next call may ask
  // again.
  if (!found) return std::unexpected(update_error(UpdateStage::Check, found.error()));
  std::optional<UpdateInfo> info;
  if (*found) info = UpdateInfo{(*found)->version, (*found)->notes};
  std::optional<std::string> installed_already;
  if (info && !vars.always_newer() && !newer_than_installed(setup, info->version)) {
    installed_already = info->version;
    // Clearing the offer also makes the stored text empty, so later answers from the settings do
    // not bring it back.
    info.reset();
  }

  std::string stored_info;
  if (info) {
    try {
      Json stored = update_info_to_json(*info);
      stored.erase("cannotInstall");  // this computer's, found anew at each check
      // Strict handling throws on text that is not valid UTF-8. This runs before either setting is
      // written, so such notes leave the earlier time and offer as they were.
      stored_info = stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
      return std::unexpected(encode_error(e));
    }
  }
  {
    auto db = lock_db(state);
    if (auto written = set_setting(*db, kLastCheckKey, std::to_string(now)); !written)
      return std::unexpected(AppError(ErrorCode::Db, messages::kDbWrite));
    // Written even when empty, so that an offer from an earlier check is replaced once there is
    // nothing newer.
    if (auto written = set_setting(*db, kAvailableKey, stored_info); !written)
      return std::unexpected(AppError(ErrorCode::Db, messages::kDbWrite));
  }
  if (info)
    update_log().info("update: version {} is available (running {})", info->version, running);
  else if (installed_already)
    update_log().info("update: version {} is installed already (running {})", *installed_already, running);
  else
    update_log().info("update: running {}, nothing newer", running);
  return info;
}

}  // namespace

Result<std::optional<UpdateInfo>> check_update(const AppState& state, const UpdaterSetup* setup, TestVariables vars,
                                               std::int64_t now) {
  auto found = newer_version(state, setup, vars, now);
  // Added here, after newer_version, so that an offer from the settings and a fresh one both get
  // the obstacle as it stands now.
  if (found && *found) (*found)->cannot_install = install_obstacle(setup, vars);
  return found;
}

Result<void> install_update(const UpdaterSetup* setup, TestVariables vars) {
  if (setup && !setup->config.checks_for_updates()) return fail(ErrorCode::Validation, messages::kNoUpdateChecks);
  auto updater = build_updater(setup, vars);
  if (!updater) return std::unexpected(updater.error());
  // Asks the network even if an offer is stored, because the download needs the AvailableUpdate
  // and the stored text holds only the version and notes.
  auto found = check(*updater);
  if (!found) return std::unexpected(update_error(UpdateStage::Check, found.error()));
  if (!*found) return fail(ErrorCode::Validation, messages::kAlreadyUpToDate);
  // A reference into `found`, which must therefore stay alive and unchanged until the install is
  // over.
  const AvailableUpdate& update = **found;

  // A test run never installs: with the update test it stops after the download by design, and
  // without it the test must not replace the program on the machine it runs on either. So it
  // asks nothing of the installer.
  if (!vars.roots) {
    // `setup` cannot be null here, since build_updater has already failed in that case. The check
    // also covers the call to install further down, which is reached only when vars.roots is off.
    if (!setup->installer)
      return std::unexpected(update_error(UpdateStage::Install, {FailureKind::Other, "no installer is registered"}));
    // An administrator may have installed this version, or a later one, while this copy ran:
    // there is nothing to fetch, and a restart brings it.
    if (auto installed = setup->installer->installed_version(); installed && !is_newer_version(update.version, *installed)) {
      update_log().info("update: {} is announced and {} is installed already (running {})", update.version, *installed,
                        setup->config.running_version);
      return fail(ErrorCode::UpdateInstalled, messages::kUpdateAlreadyInstalled);
    }
    // Found out before the whole package is fetched for nothing.
    if (auto ready = setup->installer->can_install(); !ready)
      return std::unexpected(update_error(UpdateStage::Install, ready.error()));
  }

  // The downloaded package goes before the program starts anew, whether or not it was installed.
  UpdateOutcome<void> installed;
  {
    auto package = download(*updater, update);
    if (!package) return std::unexpected(update_error(UpdateStage::Download, package.error()));
    update_log().info("update: {} downloaded ({} bytes) and its signature verified", update.version, package->size);
    if (vars.roots) {
      update_log().info("update: dry run, so {} is not installed", update.version);
      return {};
    }
    // The outcome is kept in a variable outside this scope, so it can be examined after `package`
    // has been destroyed.
    installed = setup->installer->install(package->file(), update.version);
  }
  if (!installed) return std::unexpected(update_error(UpdateStage::Install, installed.error()));
  // The restart is optional: without one the update is still reported as installed, and this copy
  // runs on.
  if (setup->restart) setup->restart();
  return {};
}

}  // namespace kelbo::update
