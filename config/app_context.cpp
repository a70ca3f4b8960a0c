/*
 * Puts together the fixed configuration the shell starts from. build_app_context() gathers the
 * page's content policy, the asset scope, the updater settings and the decoded icon into one
 * AppContext, taking the version and update source from build_settings() and the names from the
 * header's constants.
 */
#include "config/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "config/build_settings.hpp"

namespace kelbo {

// Kinds of content without their own entry, such as connections and frames, fall back to
// default-src. Inline code is allowed for styles but not for scripts.
CspPolicy content_security_policy() {
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "data:", "asset:", kAssetOrigin}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"script-src", {"'self'"}},
  };
}

// The home folder is open only below OneDrive: ~/OneDrive/a/b.png matches, ~/b.png does not.
std::vector<ScopePattern> asset_scope_patterns() {
  return {{"$DESKTOP", "/**"}, {"$DOCUMENT", "/**"}, {"$DOWNLOAD", "/**"}, {"$HOME", "/OneDrive/**"}};
}

nlohmann::json updater_settings() {
  return {
      {"endpoints", nlohmann::json::array({build_settings().update_endpoint})},
      {"pubkey", build_settings().update_public_key},
      {"windows", {{"installMode", "passive"}}},
  };
}

std::expected<RgbaImage, std::string> load_default_window_icon(std::span<const unsigned char> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  GdkPixbuf* pixbuf = nullptr;
  if (loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out, so this reference keeps it alive once the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
  }
  if (loader) g_object_unref(loader);
  if (!pixbuf) {
    std::string reason = error ? error->message : "the icon could not be decoded";
    if (error) g_error_free(error);
    return std::unexpected(reason);
  }
  // Both branches yield a reference of their own, hence the two unrefs at the end. An image
  // without alpha gets a fully opaque channel.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  // Rows may be padded up to the stride, so only width * 4 bytes of each are copied: a 32 by 32
  // icon gives 4096 bytes.
  for (int y = 0; y < image.height; ++y)
    image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
  g_object_unref(rgba);
  g_object_unref(pixbuf);
  return image;
}

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  context.product_name = kProductName;
  context.version = build_settings().version;
  context.identifier = kIdentifier;
  context.csp = content_security_policy();
  context.asset_scope = asset_scope_patterns();
  context.plugins = {{"updater", updater_settings()}};
  context.package = {kProductName, {0, 4, 0}, "Kelbo: finds a teacher's files and files the ones she sends it", "kelbo",
                     "Quorvane"};
  context.capability = main_window_capability();
  // A decoding error is stored in the context and does not stop the build.
  context.default_window_icon = load_default_window_icon(embedded_icon_png());
  // Only the address is kept, so the table must outlive the context.
  context.assets = &assets;
  return context;
}

}  // namespace kelbo
