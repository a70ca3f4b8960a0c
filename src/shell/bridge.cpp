#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <optional>

#include "commands/dispatcher.hpp"
#include "log/log.hpp"
#include "shell/app.hpp"
#include "shell/bridge_call.hpp"
#include "shell/bridge_script.hpp"
#include "shell/clipboard.hpp"
#include "shell/command_pools.hpp"
#include "shell/invoke.hpp"
#include "shell/late_answers.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"
#include "util/page_json.hpp"

namespace kelbo::shell {
namespace {

constexpr const char* kHandlerName = "kelbo";
constexpr const char* kUnreadableCall = "The shell could not read that call";
// The page names its calls "<page>:<number>"; anything longer or stranger is not one of them.
constexpr std::size_t kMaxCallIdLength = 64;

struct Bridge {
  App& app;
  MainWindow& window;
  LateAnswers late = LateAnswers::from_environment();
};

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxCallIdLength) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// A text member of the message object the page posted; none when it is missing or not a text.
std::optional<std::string> text_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(member)) {
    gchar* chars = jsc_value_to_string(member);
    text = chars;
    g_free(chars);
  }
  g_object_unref(member);
  return text;
}

// Answers the call with this id through the page's own table of waiting calls, on the UI thread,
// whichever thread the answer comes from. The page keeps the promise, so nothing of WebKit or
// JavaScript waits here for a command that may take minutes, and an answer that outlived its page
// finds no call of that id in the next one.
commands::Responder responder_for(WebKitWebView* view, std::string id) {
  return [view, id = std::move(id)](commands::Answer answer) {
    std::string script = "window.__KELBO_SHELL__ && window.__KELBO_SHELL__.__answer(" + write_page_json(Json(id)) +
                         ", " + write_page_json(Json(write_page_json(answer.envelope()))) + ");";
    App::run_on_main([view, script = std::move(script)] {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  auto& log = log::target("kelbo_lib");
  const std::optional<std::string> id = text_member(message, "id");
  const std::optional<std::string> text = text_member(message, "call");
  if (!id || !is_call_id(*id) || !text) {
    log.warn("bridge: refused a message that is not a call");
    webkit_script_message_reply_return_error_message(reply, kUnreadableCall);
    return TRUE;
  }
  // The message is taken at once; its answer comes later, by its id.
  JSCValue* taken = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, taken);
  g_object_unref(taken);

  commands::Responder respond = responder_for(bridge->window.web_view(), *id);
  auto call = read_bridge_call(*text);
  if (!call) {
    log.warn("bridge: refused {}", call.error());
    respond(commands::Answer::refusal(kUnreadableCall));
    return TRUE;
  }

  const char* uri = webkit_web_view_get_uri(bridge->window.web_view());
  respond = bridge->late.hold(call->command, std::move(respond));
  Invocation invocation{std::move(call->command), std::move(call->args), bridge->window.label(),
                        uri && is_app_page(uri), std::move(respond)};
  Router router{&bridge->app.context().capability, commands::command_table(),
                commands::CommandContext{.app = &bridge->app,
                                         .pool = &command_pools().blocking,
                                         .state = bridge->app.state(),
                                         .autostart = bridge->app.autostart_entry(),
                                         .opener = &desktop_opener(),
                                         .clipboard = &desktop_clipboard(),
                                         .updater = bridge->app.updater(),
                                         .copy_pool = &command_pools().copies,
                                         .network_pool = &command_pools().network},
                &bridge->app.events()};
  route(router, std::move(invocation));
  return TRUE;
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
