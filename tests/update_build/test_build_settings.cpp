// The settings of a test build of the program and of its update helper, for the end-to-end test of
// the Debian package and its update: the version is compiled in (two builds differ only in it),
// and the update endpoint, key, certificate authority and stall time-out come from the test's
// environment, so that the test can make its key, its authority and its server at run time. Never
// part of the released program.
#include <cstdlib>
#include <string>

#include "config/build_settings.hpp"

#ifndef KELBO_TEST_BUILD_VERSION
#error "KELBO_TEST_BUILD_VERSION is set by the build"
#endif

namespace kelbo {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

const BuildSettings& build_settings() {
  static const BuildSettings settings{
      .version = KELBO_TEST_BUILD_VERSION,
      .update_endpoint = env_text("KELBO_TEST_UPDATE_ENDPOINT"),
      .update_public_key = env_text("KELBO_TEST_UPDATE_PUBKEY"),
      .update_ca_file = env_text("KELBO_TEST_UPDATE_CA"),
      .update_stall = std::chrono::milliseconds(std::atoll(env_text("KELBO_TEST_UPDATE_STALL_MS").c_str())),
      .automation = true,
  };
  return settings;
}

}  // namespace kelbo
