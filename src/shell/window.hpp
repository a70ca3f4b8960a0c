#pragma once
// The one window, "main": frameless, hidden until shown, with a web view that shows only the
// embedded page of the app scheme.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window_place.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace kelbo::shell {

struct WindowOptions {
  std::string label = "main";
  std::string title = "Kelbo";
  int width = 1180;
  int height = 760;
  int min_width = 640;
  int min_height = 480;
  std::filesystem::path webview_data;  // the web view's own data and cache folder
  bool automation = false;             // test mode: let WebDriver drive this window
  std::optional<WindowPlace> place;    // after a restart: where the old window stood; else centred
};

class MainWindow {
 public:
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const { return options_.label; }
  void show();
  void hide();
  void unminimize();
  void focus();
  bool visible() const;
  void minimize();
  bool minimized() const;
  bool maximized() const;
  void toggle_maximize();
  // The window's place on screen and its size, and whether it is maximized.
  WindowPlace place() const;
  // Lets the user move the window with the pointer, as a press on a title bar would.
  void start_dragging();

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // The dropped file URIs that WebKit received while the pointer hovered; the drop commits them.
  void hold_drop_uris(std::vector<std::string> uris) { pending_drop_ = std::move(uris); }
  void commit_drop();
  void close_requested();

  friend std::expected<std::unique_ptr<MainWindow>, std::string> create_main_window(App& app,
                                                                                    const WindowOptions& options);

 private:
  MainWindow(App& app, WindowOptions options) : app_(app), options_(std::move(options)) {}
  App& app_;
  WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::string> pending_drop_;
};

std::expected<std::unique_ptr<MainWindow>, std::string> create_main_window(App& app, const WindowOptions& options);

// Shows, restores and focuses the main window, when there is one.
void show_main_window(App& app);

// Whether a page address belongs to the embedded page (the only place the web view may go).
bool is_app_page(std::string_view uri);

// Local paths of dropped "file://" URIs, in order; anything else is left out.
std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris);

}  // namespace kelbo::shell
