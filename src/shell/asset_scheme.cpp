/*
 * Serves local files to the page by turning each request into one checked regular file and
 * streaming it from an open descriptor. Registration hands WebKit the app pointer, and every
 * request goes through it, so the app must outlive the web context. A request rebuilds the scope's
 * folders from the current roots, resolves the requested name against them, opens the result and
 * answers with its size, type and stream. A failure at any of these steps ends in the same
 * refusal.
 */
#include "shell/asset_scheme.hpp"

#include <gio/gunixinputstream.h>
#include <glib.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

#include "log/log.hpp"
#include "platform/regular_file.hpp"
#include "shell/app.hpp"
#include "state/state.hpp"

namespace kelbo::shell {
namespace {

// With a null buffer realpath allocates the result itself, hence the free deleter. A path that
// does not exist gives nothing, so callers need no separate existence check.
std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// One error text serves every cause, so the page cannot tell a missing file from one outside the
// scope. The debug line carries the URI only, not the cause.
void refuse(WebKitURISchemeRequest* request) {
  log::target("kelbo_lib::shell").debug("asset refused: {}", webkit_uri_scheme_request_get_uri(request));
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a file of the asset scope");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const auto& state = app->state();
  if (!state) return refuse(request);
  auto file = resolve_asset_path(asset_scope_folders(app->context().asset_scope, state->roots, g_get_home_dir()),
                                 webkit_uri_scheme_request_get_path(request));
  if (!file) return refuse(request);
  // This runs on the UI thread: the open must never wait (a pipe swapped in after the look above
  // would), and what is read is the regular file that was checked.
  auto opened = platform::open_regular_file(*file, platform::Links::Refuse);
  struct stat st;
  // The size comes from the open descriptor, not from the path, so the length announced below
  // belongs to the file that is streamed.
  if (!opened || ::fstat(opened->get(), &st) != 0) return refuse(request);
  // release() gives the descriptor up and TRUE makes the stream close it, so nothing else here may
  // close it.
  GInputStream* stream = g_unix_input_stream_new(opened->release(), TRUE);

  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, st.st_size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, asset_content_type(*file).c_str(), nullptr);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers, which is why they alone are not released below.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, App& app) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, answer_asset, &app, nullptr);
  // Served into the app's secure page, so it must count as secure itself.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kAssetScheme);
}

std::vector<std::string> asset_scope_folders(const std::vector<ScopePattern>& patterns, const Roots& roots,
                                             const std::string& home) {
  std::vector<std::string> folders;
  for (auto& pattern : patterns) {
    std::optional<std::string> base;
    if (pattern.folder_variable == "$DESKTOP") base = roots.desktop;
    if (pattern.folder_variable == "$DOCUMENT") base = roots.documents;
    if (pattern.folder_variable == "$DOWNLOAD") base = roots.downloads;
    if (pattern.folder_variable == "$HOME" && !home.empty()) base = home;
    if (!base) continue;
    std::string_view below = pattern.below;
    if (below.ends_with("/**")) below.remove_suffix(3);
    folders.push_back(*base + std::string(below));
  }
  return folders;
}

std::optional<std::string> resolve_asset_path(const std::vector<std::string>& folders, std::string_view request_path) {
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  // Refuses an encoded NUL, which would cut the name short.
  gchar* decoded = g_uri_unescape_segment(request_path.data(), request_path.data() + request_path.size(), nullptr);
  if (!decoded) return std::nullopt;
  std::string name = decoded;
  g_free(decoded);
  // The absolute path's own slash must arrive encoded: "/%2Fhome%2Fu%2Fa.png" becomes
  // "/home/u/a.png", while a plain "/home/u/a.png" lost its slash above and is refused.
  if (name.empty() || name.front() != '/') return std::nullopt;

  // Resolving comes before the comparison, so ".." and links cannot hide where the file really
  // lies.
  auto file = real_path(name);
  struct stat st;
  if (!file || ::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A folder that does not resolve is skipped, and an empty list refuses everything.
  for (auto& folder : folders)
    if (auto real_folder = real_path(folder); real_folder && lies_inside(*file, *real_folder)) return file;
  return std::nullopt;
}

std::string asset_content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".gif", "image/gif"},
      {".bmp", "image/bmp"},  {".webp", "image/webp"}, {".heic", "image/heic"},
  };
  // Only the last name counts, in any ASCII case: "/x/A.PNG" is image/png, while "/x.png/readme"
  // falls through to the default.
  std::string lower(path.substr(path.find_last_of('/') + 1));
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  for (auto& [ext, type] : types)
    if (lower.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

}  // namespace kelbo::shell
