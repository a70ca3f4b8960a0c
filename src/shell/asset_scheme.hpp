#pragma once
// The asset scheme: local files that the page may load as pictures (the image preview of Find),
// only from the folders of the asset scope. A request names the file as
// "asset://localhost/" followed by its percent-encoded absolute path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "paths/paths.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace kelbo::shell {

class App;

// Registers the scheme on the web view's context; the folders are worked out at each request
// from the shared state's roots (nothing is served before the set-up registered it).
void register_asset_scheme(WebKitWebContext* context, App& app);

// The scope's folders: each pattern's folder variable ($DESKTOP, $DOCUMENT, $DOWNLOAD from the
// roots, $HOME from `home`) with the part of its tail above "/**". A variable with no folder
// gives nothing.
std::vector<std::string> asset_scope_folders(const std::vector<ScopePattern>& patterns, const Roots& roots,
                                             const std::string& home);

// The real path of the file a request path names, or nothing: the name is decoded, every link
// resolved, and the result must be an existing regular file inside one of the folders (each
// resolved too), compared name by name.
std::optional<std::string> resolve_asset_path(const std::vector<std::string>& folders, std::string_view request_path);

// The content type sent with a file, by its extension.
std::string asset_content_type(std::string_view path);

}  // namespace kelbo::shell
