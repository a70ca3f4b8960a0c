#pragma once
// How much memory the program holds while it waits in the tray all day: WebKit's settings for one
// local page, and the heap's free memory given back. Measured with `kelbo_bench program`.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;

namespace kelbo::shell {

// A new web context for the page on `data_manager`'s folders, its web process bounded in memory.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data_manager);

// The page's settings that bear on memory.
void apply_memory_settings(WebKitSettings* settings);

// From now on, every half minute on the main loop, the heap's free memory goes back to the system.
void start_heap_upkeep();

}  // namespace kelbo::shell
