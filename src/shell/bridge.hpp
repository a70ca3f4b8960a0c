#pragma once
// The page's calls into the back end (a WebKit script message handler with reply) and the back
// end's events into the page (evaluate_javascript calling the injected bridge).

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace kelbo::shell {

class App;
class MainWindow;

// Injects the bridge script into the app scheme's pages at document start, takes the page's
// calls on the UI thread and answers each with its envelope, and delivers the app's events.
void install_bridge(App& app, MainWindow& window, WebKitUserContentManager* content);

}  // namespace kelbo::shell
