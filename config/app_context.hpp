#pragma once
// The configuration compiled into the program: identity, version, content security policy,
// local-file scope of the asset scheme, updater settings and the embedded page.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/permissions.hpp"
#include "shell/assets.hpp"

namespace kelbo {

inline constexpr const char* kProductName = "Kelbo";
inline constexpr const char* kIdentifier = "com.quorvane.kelbo";
inline constexpr const char* kAppScheme = "kelbo";
inline constexpr const char* kAppOrigin = "kelbo://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kAssetOrigin = "asset://localhost";

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string crate_name;
  std::string authors;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first
};

// A folder variable ("$DESKTOP", "$DOCUMENT", "$DOWNLOAD", "$HOME") with a tail below it.
struct ScopePattern {
  std::string folder_variable;
  std::string below;  // "/**" (every file at any depth) or "/OneDrive/**"
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  CspPolicy csp;
  std::vector<ScopePattern> asset_scope;
  nlohmann::json plugins;  // {"updater": {...}}
  PackageInfo package;
  MainWindowCapability capability;  // what the page may call of the shell's own commands
  // The icon, or why it could not be loaded (the shell logs that once its log is up).
  std::expected<RgbaImage, std::string> default_window_icon;
  const AssetTable* assets = nullptr;
};

CspPolicy content_security_policy();
std::vector<ScopePattern> asset_scope_patterns();
nlohmann::json updater_settings();

std::expected<RgbaImage, std::string> load_default_window_icon(std::span<const unsigned char> png);

AppContext build_app_context(const AssetTable& assets);

// The program's icon, a PNG embedded with the page.
std::span<const unsigned char> embedded_icon_png();

}  // namespace kelbo
