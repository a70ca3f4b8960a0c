/*
 * Turns three build macros into the program's shared settings object, and stops compilation if one
 * is undefined.
 */
#include "config/build_settings.hpp"

#ifndef KELBO_VERSION
#error "KELBO_VERSION is set by the build"
#endif
#ifndef KELBO_UPDATE_ENDPOINT
#error "KELBO_UPDATE_ENDPOINT is set by the build"
#endif
#ifndef KELBO_UPDATE_PUBKEY
#error "KELBO_UPDATE_PUBKEY is set by the build"
#endif

namespace kelbo {

const BuildSettings& build_settings() {
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static const BuildSettings settings{
      .version = KELBO_VERSION, .update_endpoint = KELBO_UPDATE_ENDPOINT, .update_public_key = KELBO_UPDATE_PUBKEY};
  return settings;
}

}  // namespace kelbo
