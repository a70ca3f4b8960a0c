#pragma once
// Finding out, at most once a day, whether a newer signed version is out, remembering the answer
// between checks, and installing it on request. The network, the signature and the installer
// belong to the updater component (update/updater.hpp); this decides when to ask it and what to
// keep and answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "update/updater.hpp"
#include "util/json.hpp"

namespace kelbo {
class AppState;
}

namespace kelbo::update {

inline constexpr const char* kLastCheckKey = "update_last_check";
inline constexpr const char* kAvailableKey = "update_available";
inline constexpr std::int64_t kCheckEverySeconds = 86'400;

struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  // Why this computer cannot install it (no way to ask the administrator), told before anyone
  // presses Update; never stored, since it is found anew at each check.
  std::optional<std::string> cannot_install;
  bool operator==(const UpdateInfo&) const = default;
};

// The reply: {"version", "notes", "cannotInstall"}, each of the last two null when absent.
Json update_info_to_json(const UpdateInfo& info);
// Reads the stored text: other keys are passed over; a missing version, a key given twice or
// anything but blanks after the object make it unreadable.
std::optional<UpdateInfo> update_info_from_text(std::string_view text);

// A signed 64-bit decimal with an optional sign, nothing else.
std::optional<std::int64_t> read_unix_seconds(std::string_view text);

// The test variables, each only tested for presence.
struct TestVariables {
  bool roots = false;   // KELBO_ROOTS
  bool verify = false;  // KELBO_UPDATE_VERIFY
  bool always_newer() const { return roots && verify; }
};
TestVariables read_test_variables();

enum class UpdateStage { Check, Download, Install };

// The user's error for a failed component call, logged at warn level as "update {stage}: {text}".
AppError update_error(UpdateStage stage, const UpdateFailure& failure);

// The sentence that says why updates cannot be installed on this computer at all (a refusal that
// trying again cannot change, such as no way to ask the administrator), found without fetching
// anything; none when an install may work, and in a test run, which never installs.
std::optional<std::string> install_obstacle(const UpdaterSetup* setup, TestVariables vars);

// The stored answer of the last network check; none on any trouble, never an error.
std::optional<UpdateInfo> cached_update(const AppState& state);

// The updater for these settings; the always-newer comparison in test mode with KELBO_UPDATE_VERIFY.
// Fails (check stage) when the program registered no updater.
Result<Updater> build_updater(const UpdaterSetup* setup, TestVariables vars);

// The newer version or none, asking the network at most once a day (unless testing the update);
// none without a request in a build that has no update address or key. A newer version carries
// the install obstacle of this computer.
Result<std::optional<UpdateInfo>> check_update(const AppState& state, const UpdaterSetup* setup, TestVariables vars,
                                               std::int64_t now);

// Checks afresh, downloads, verifies and installs, then, once the download is gone, starts Kelbo
// anew (the setup's restart); in test mode (KELBO_ROOTS, with or without KELBO_UPDATE_VERIFY)
// stops after the verification.
Result<void> install_update(const UpdaterSetup* setup, TestVariables vars);

}  // namespace kelbo::update
