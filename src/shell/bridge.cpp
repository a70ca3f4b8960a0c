#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include "commands/dispatcher.hpp"
#include "log/log.hpp"
#include "shell/app.hpp"
#include "shell/bridge_script.hpp"
#include "shell/clipboard.hpp"
#include "shell/invoke.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::shell {
namespace {

constexpr const char* kHandlerName = "kelbo";

// One file drag over the web view, as the page hears of it.
struct DragState {
  bool entered = false;
  std::vector<std::string> paths;
  guint pending_leave = 0;
};

struct Bridge {
  App& app;
  MainWindow& window;
  DragState drag;
};

// Answers the page's promise on the UI thread, whichever thread the answer comes from.
commands::Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  auto held = std::make_shared<Held>(reply, context);
  return [held](commands::Answer answer) {
    App::run_on_main([held, text = dump_json(answer.envelope())] {
      JSCValue* value = jsc_value_new_string(held->context, text.c_str());
      webkit_script_message_reply_return_value(held->reply, value);
      g_object_unref(value);
    });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  commands::Responder respond = responder_for(reply, jsc_value_get_context(message));

  gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  Json call = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    respond(commands::Answer::refusal("The shell could not read that call"));
    return TRUE;
  }

  const char* uri = webkit_web_view_get_uri(bridge->window.web_view());
  Invocation invocation{call["command"].get<std::string>(),
                        call.contains("args") ? call["args"] : Json::object(),
                        bridge->window.label(),
                        uri && is_app_page(uri),
                        std::move(respond)};
  Router router{&bridge->app.context().capability, commands::command_table(),
                commands::CommandContext{.app = &bridge->app,
                                         .pool = &ThreadPool::blocking(),
                                         .state = bridge->app.state(),
                                         .autostart = bridge->app.autostart_entry(),
                                         .opener = &desktop_opener(),
                                         .clipboard = &desktop_clipboard(),
                                         .updater = bridge->app.updater()},
                &bridge->app.events()};
  route(router, std::move(invocation));
  return TRUE;  // the reply is kept and answered later
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) bridge->app.events().page_started();
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log::target("kelbo_lib").debug("page loaded: {}", uri ? uri : "");
    bridge->app.events().page_loaded();
  }
}

// WebKit asks for the dragged data on the first motion, so "enter" waits for it and carries the
// paths; GTK sends "leave" just before a drop, so the leave waits for the loop to be idle and a
// drop in between replaces it.
gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  if (bridge->drag.entered) bridge->app.events().emit("kelbo://drag-over", Json{{"position", {{"x", x}, {"y", y}}}});
  return FALSE;  // WebKit goes on with its own handling
}

void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  bridge->drag.paths = paths_from_uris(uris);
  if (bridge->drag.entered) return;
  bridge->drag.entered = true;
  bridge->app.events().emit("kelbo://drag-enter", Json{{"paths", bridge->drag.paths}});
}

void end_drag(DragState& drag) {
  if (drag.pending_leave) g_source_remove(drag.pending_leave);
  drag = DragState{};
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  if (!bridge->drag.entered || bridge->drag.pending_leave) return;
  bridge->drag.pending_leave = g_idle_add(
      [](gpointer held) -> gboolean {
        auto* owner = static_cast<Bridge*>(held);
        owner->drag.pending_leave = 0;
        end_drag(owner->drag);
        owner->app.events().emit("kelbo://drag-leave", nullptr);
        return G_SOURCE_REMOVE;
      },
      bridge);
}

gboolean on_drop_hook(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  if (n_values == 0 || g_value_get_object(&values[0]) != bridge->window.web_view() || !bridge->drag.entered)
    return TRUE;
  Json payload{{"paths", bridge->drag.paths}};
  end_drag(bridge->drag);
  bridge->app.events().emit("kelbo://drag-drop", std::move(payload));
  return TRUE;  // stay installed
}

}  // namespace

void install_bridge(App& app, MainWindow& window, WebKitUserContentManager* content) {
  auto* bridge = new Bridge{app, window};  // lives as long as the window, which is the process

  const char* allow[] = {"kelbo://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_load_changed), bridge);
  g_signal_connect(window.web_view(), "drag-motion", G_CALLBACK(on_drag_motion), bridge);
  g_signal_connect(window.web_view(), "drag-data-received", G_CALLBACK(on_drag_data), bridge);
  g_signal_connect(window.web_view(), "drag-leave", G_CALLBACK(on_drag_leave), bridge);
  g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, on_drop_hook, bridge, nullptr);

  WebKitWebView* view = window.web_view();
  app.events().set_deliver([view](const std::string& event, const Json& payload) {
    std::string call = "window.__KELBO_SHELL__ && window.__KELBO_SHELL__.__deliver(" + dump_json(Json(event)) +
                       ", " + dump_json(payload) + ");";
    App::run_on_main([view, call = std::move(call)] {
      webkit_web_view_evaluate_javascript(view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

}  // namespace kelbo::shell
