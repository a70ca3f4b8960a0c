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
#include "util/page_json.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::shell {
namespace {

constexpr const char* kHandlerName = "kelbo";

struct Bridge {
  App& app;
  MainWindow& window;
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
    App::run_on_main([held, text = write_page_json(answer.envelope())] {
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
  Json call = text ? read_page_json(text) : Json();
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

  WebKitWebView* view = window.web_view();
  app.events().set_deliver([view](const std::string& event, const Json& payload) {
    std::string call = "window.__KELBO_SHELL__ && window.__KELBO_SHELL__.__deliver(" + write_page_json(Json(event)) +
                       ", " + write_page_json(payload) + ");";
    App::run_on_main([view, call = std::move(call)] {
      webkit_web_view_evaluate_javascript(view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

}  // namespace kelbo::shell
