/*
 * Builds the program's one GTK window around a WebKit view, keeps that view on the embedded page,
 * and passes window and drag events on to the app. create_main_window sets up the web context, the
 * view and the window in that order, connects the signals, and loads the page last. GTK and WebKit
 * callbacks get the App or the MainWindow as a raw pointer, so both must outlive the signals that
 * use them. A file drag runs from the free callbacks into the MainWindow drag methods, which share
 * the drag tracker and one held reference, and from there to the page as events.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "log/log.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/bridge.hpp"
#include "shell/events.hpp"
#include "shell/memory_use.hpp"
#include "shell/page_recovery.hpp"
#include "util/page_events.hpp"

namespace kelbo::shell {
namespace {

// Called by WebKit for each request to the app scheme. serve_asset picks body, status and headers
// from the request's path; the rest wraps them in WebKit's types.
void answer_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const AppContext& context = app->context();
  AssetResponse response = serve_asset(*context.assets, context.csp, webkit_uri_scheme_request_get_path(request));

  // g_bytes_new copies the body, so the stream stays readable after `response` is gone, even if
  // WebKit reads it later.
  auto* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  // Once headers are set WebKit ignores the separate content type: it must be a header too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, response.content_type.c_str(), nullptr);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (response.csp) soup_message_headers_append(headers, "Content-Security-Policy", response.csp->c_str());
  // This call takes ownership of `headers`, which is why they are missing from the unrefs below.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Returning TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's default
// handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A request without an address fails this test and is refused like a foreign one.
      if (uri && is_app_page(uri)) return FALSE;  // the default: allowed
      log::target("kelbo_lib").debug("navigation refused: {}", uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Requests for a new window, such as a link with target="_blank", are dropped whatever their
    // address, so the page stays in its one view.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
                  gpointer data) {
  // Stays empty when the selection holds no URIs; the drag is reported all the same, with no
  // paths.
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  static_cast<MainWindow*>(data)->drag_data(context, paths_from_uris(uris));
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  static_cast<MainWindow*>(data)->drag_motion(x, y);
  return FALSE;  // WebKit goes on with its own handling
}

// GTK sends "leave" just before a drop too, so the leave waits for the loop to be idle: a drop
// in between has taken the drag by then. The wait holds the drag so its address stays its own.
void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  // Carries the window and one reference to the drag through the idle wait.
  struct Leave {
    MainWindow* window;
    GdkDragContext* context;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer held) -> gboolean {
        auto* leave = static_cast<Leave*>(held);
        leave->window->drag_left(leave->context);
        return G_SOURCE_REMOVE;
      },
      new Leave{static_cast<MainWindow*>(data), GDK_DRAG_CONTEXT(g_object_ref(context))},
      [](gpointer held) {
        // GLib runs this when the idle source goes away, whether or not the callback ran, so the
        // reference and the struct are released exactly once.
        auto* leave = static_cast<Leave*>(held);
        g_object_unref(leave->context);
        delete leave;
      });
}

// WebKit stops the drop's emission in its own handler, so the drop is seen through a hook
// that runs before any handler.
gboolean drop_hook(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  // The hook sees "drag-drop" on every widget in the process, so drops on others are filtered out.
  // values[0] is the emitting widget, values[1] the drag context.
  if (n_values > 1 && g_value_get_object(&values[0]) == window->web_view())
    window->drag_dropped(GDK_DRAG_CONTEXT(g_value_get_object(&values[1])));
  return TRUE;  // stay installed
}

}  // namespace

bool is_app_page(std::string_view uri) {
  constexpr std::string_view origin = "kelbo://localhost";
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

void show_main_window(App& app) {
  MainWindow* window = app.main_window();
  if (!window) return;
  window->show();
  window->unminimize();
  window->focus();
}

MainWindow::~MainWindow() {
  // Gives back the reference to a drag still being tracked. The null checks below matter because
  // create_main_window can fail before either the window or the context exists.
  track_drag(nullptr);
  // Destroying the window takes the view inside it along, so the view goes before this object's
  // reference to its context.
  if (window_) gtk_widget_destroy(window_);
  if (web_context_) g_object_unref(web_context_);
}

void MainWindow::show() { gtk_widget_show_all(window_); }
void MainWindow::hide() { gtk_widget_hide(window_); }
void MainWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void MainWindow::focus() { gtk_window_present(GTK_WINDOW(window_)); }
bool MainWindow::visible() const { return gtk_widget_get_visible(window_); }
void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

bool MainWindow::minimized() const {
  // There is no GdkWindow until the widget is realized; a window never shown therefore counts as
  // not minimized.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool MainWindow::maximized() const { return gtk_window_is_maximized(GTK_WINDOW(window_)); }

WindowPlace MainWindow::place() const {
  WindowPlace place;
  gtk_window_get_position(GTK_WINDOW(window_), &place.x, &place.y);
  gtk_window_get_size(GTK_WINDOW(window_), &place.width, &place.height);
  place.maximized = maximized();
  return place;
}

void MainWindow::toggle_maximize() {
  if (maximized())
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void MainWindow::start_dragging() {
  // No button event is passed in, so the pointer is asked for its current screen position. The
  // move then starts as if button 1 had been pressed there.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
}

void MainWindow::close_requested() {
  // Only reports the wish to close; hiding or quitting is up to the handler. Without a handler
  // nothing happens and the window stays.
  if (auto& handler = app_.window_event_handler()) handler(*this, WindowEvent{WindowEventKind::CloseRequested, {}});
}

// held_drag_ is either null or owns exactly one reference. The early return keeps the same drag
// from being released and then taken again, which could free it in between.
void MainWindow::track_drag(GdkDragContext* context) {
  if (context == held_drag_) return;
  if (held_drag_) g_object_unref(held_drag_);
  held_drag_ = context ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
}

void MainWindow::drag_data(GdkDragContext* context, std::vector<std::string> paths) {
  // `paths` is moved into the tracker, so the event below reads the list back from there.
  const bool entered = drags_.data(context, std::move(paths));
  track_drag(context);
  if (entered) app_.events().emit(kDragEnterEvent, Json{{"paths", drags_.paths()}});
}

void MainWindow::drag_motion(int x, int y) {
  // Motion before the drag's data has arrived is not reported, so the page gets no position for a
  // drag it has not heard of.
  if (drags_.current()) app_.events().emit(kDragOverEvent, Json{{"position", {{"x", x}, {"y", y}}}});
}

void MainWindow::drag_left(GdkDragContext* context) {
  // A leave the tracker does not accept, such as one whose drag was dropped during the idle wait,
  // sends nothing to the page.
  if (!drags_.leave(context)) return;
  track_drag(nullptr);
  app_.events().emit(kDragLeaveEvent, nullptr);
}

void MainWindow::drag_dropped(GdkDragContext* context) {
  std::optional<std::vector<std::string>> paths = drags_.drop(context);
  if (!paths) return;  // not the drag whose data arrived: it carries nothing to file
  track_drag(nullptr);
  // The page hears of the drop even when the list is empty, so it can end its drag display; the
  // app's handler is called only when there are paths. The event copies the list before it is
  // moved into the handler's event.
  app_.events().emit(kDragDropEvent, Json{{"paths", *paths}});
  if (paths->empty()) return;
  if (auto& handler = app_.window_event_handler())
    handler(*this, WindowEvent{WindowEventKind::DragDrop, std::move(*paths)});
}

std::expected<std::unique_ptr<MainWindow>, std::string> create_main_window(App& app, const WindowOptions& options) {
  // The object lives on the heap from the start, so the address given to the signals stays the
  // same when the unique_ptr is returned.
  std::unique_ptr<MainWindow> main(new MainWindow(app, options));
  std::error_code ec;
  std::filesystem::create_directories(options.webview_data, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", options.webview_data.string(), ec.message()));

  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (options.webview_data / "data").c_str(), "base-cache-directory",
      (options.webview_data / "cache").c_str(), nullptr);
  main->web_context_ = new_web_context(data_manager);
  g_object_unref(data_manager);
  WebKitWebContext* context = main->web_context_;

  // Registered before the page is loaded, since WebKit could not fetch the page from an unknown
  // scheme.
  webkit_web_context_register_uri_scheme(context, kAppScheme, answer_app_scheme, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes WebKit treat the page as a secure context, which some web features require, and the next
  // call allows CORS requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  register_asset_scheme(context, app);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "kelbo");
                       webkit_application_info_set_version(info, 0, 4, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                                          // WebDriver asks for a view to drive and gets the
                                          // existing one instead of a second. The pointer is read
                                          // when the signal fires, by which time the view has been
                                          // made.
                                          return static_cast<MainWindow*>(window)->web_view();
                                        }),
                                        data);
                     }),
                     main.get());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new with all of them at once.
  main->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "is-controlled-by-automation", options.automation, nullptr));
  install_bridge(app, *main, content);
  g_object_unref(content);
  watch_web_process(app, *main);
  WebKitSettings* settings = webkit_web_view_get_settings(main->view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
  webkit_settings_set_enable_developer_extras(settings, options.automation);
  apply_memory_settings(settings);
  g_signal_connect(main->view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // WebDriver closes its browsing context when the session ends: the test run is over.
  g_signal_connect(main->view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<App*>(data)->exit(0);
                   }),
                   &app);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  main->window_ = window;
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  // A saved place overrides the default size here, and its position and maximized state are
  // applied further down.
  gtk_window_set_default_size(GTK_WINDOW(window), options.place ? options.place->width : options.width,
                              options.place ? options.place->height : options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (options.place) {
    gtk_window_move(GTK_WINDOW(window), options.place->x, options.place->y);
    if (options.place->maximized) gtk_window_maximize(GTK_WINDOW(window));
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  if (auto& icon = app.context().default_window_icon) {
    // The pixbuf only points at the icon's pixels, and the window keeps the pixbuf, so
    // default_window_icon must stay unchanged while the window uses it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                 icon->height, icon->width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main->view_));
  // Shows only the view; the window itself stays hidden until show() is called.
  gtk_widget_show(GTK_WIDGET(main->view_));

  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<MainWindow*>(data)->close_requested();
                     return TRUE;  // the window is never destroyed by a close
                   }),
                   main.get());
  g_signal_connect(main->view_, "drag-motion", G_CALLBACK(on_drag_motion), main.get());
  g_signal_connect(main->view_, "drag-data-received", G_CALLBACK(on_drag_data), main.get());
  g_signal_connect(main->view_, "drag-leave", G_CALLBACK(on_drag_leave), main.get());
  // Installed for the signal on GtkWidget as a whole, not for this view alone, which is why
  // drop_hook checks the emitter.
  g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, drop_hook, main.get(), nullptr);

  // Comes last, so that the bridge, the settings and the navigation check are in place before the
  // page's first request. That first address itself passes decide_policy.
  webkit_web_view_load_uri(main->view_, "kelbo://localhost/index.html");
  return main;
}

}  // namespace kelbo::shell
