#pragma once
// How much memory the web view holds: WebKit's settings for one local page that stays open all day
// while the program waits in the tray. Measured with `kelbo_bench program`.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;

namespace kelbo::shell {

// A new web context for the page on `data_manager`'s folders, its web process bounded in memory.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data_manager);

// The page's settings that bear on memory.
void apply_memory_settings(WebKitSettings* settings);

}  // namespace kelbo::shell
