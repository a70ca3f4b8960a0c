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
#include "shell/drags.hpp"
#include "shell/window_place.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GdkDragContext GdkDragContext;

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

  // A file drag over the web view. WebKit asks for the dragged data on the first motion, so the
  // paths arrive while the pointer hovers; only a drop of that same drag files them. The page
  // hears of each step.
  void drag_data(GdkDragContext* context, std::vector<std::string> paths);
  void drag_motion(int x, int y);
  void drag_left(GdkDragContext* context);
  void drag_dropped(GdkDragContext* context);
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
  // Keeps the tracked drag alive, so that its address names no later drag.
  void track_drag(GdkDragContext* context);
  DragTracker drags_;
  GdkDragContext* held_drag_ = nullptr;
};

std::expected<std::unique_ptr<MainWindow>, std::string> create_main_window(App& app, const WindowOptions& options);

// Shows, restores and focuses the main window, when there is one.
void show_main_window(App& app);

// Whether a page address belongs to the embedded page (the only place the web view may go).
bool is_app_page(std::string_view uri);

}  // namespace kelbo::shell
