#include "shell/memory_use.hpp"

#include <malloc.h>

#include <webkit2/webkit2.h>

namespace kelbo::shell {
namespace {

// The web process's own memory (WebKit counts its private heap pages) past which WebKit gives
// memory back: above a third of it, caches it can spare; above half, every cache and a full
// garbage collection. The page at rest holds some 60 MB; a phone's photo in the preview adds 50.
constexpr unsigned kWebProcessMemoryMiB = 200;
// How often the web process looks at its memory, in seconds (WebKit's default is 30).
constexpr double kMemoryCheckSeconds = 10;
// How often this process gives its heap's free memory back.
constexpr unsigned kHeapUpkeepSeconds = 30;

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data_manager) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryMiB);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  // No kill threshold: a web process that ended would leave the window blank.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // One local page that never navigates away: no page cache, and resources that no element
  // shows any longer (a closed preview's photo) are dropped from memory at once.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_memory_settings(WebKitSettings* settings) {
  // Painted without accelerated compositing, the web process holds less than half the memory
  // (about 205 against 450 MiB resident with 10,000 files indexed) and the window shows sooner:
  // with it, WebKit draws through the GL driver (in software where there is no GPU), with layers
  // and buffers of its own. The page's motion is a few short fades and slides.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void start_heap_upkeep() {
  // A search, a preview or the scan leave freed memory in the heaps of the threads that did the
  // work (glibc keeps an arena per thread and returns little of it by itself): some 10 to 15 MiB
  // after a few searches.
  g_timeout_add_seconds(kHeapUpkeepSeconds, [](gpointer) -> gboolean {
    malloc_trim(0);
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

}  // namespace kelbo::shell
