/*
 * Carries out the plug-in commands that the page sends to the shell. run_plugin_command() splits
 * the key into an area and a command and passes the call to the handler for events, the window or
 * the file picker, while the app's version, name and identifier are answered on the spot. Handlers
 * check the arguments before they act, and send their result or a refusal through the responder.
 * For the picker the result is sent from the callback given to open_dialog().
 */
#include "shell/plugin_commands.hpp"

#include <fmt/format.h>

#include "commands/args.hpp"
#include "shell/app.hpp"
#include "shell/dialogs.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"

namespace kelbo::shell {
namespace {

using commands::Answer;
using commands::Args;
using commands::Responder;

void event_command(EventHub& events, const std::string& key, const std::string& command, const Json& object,
                   const Responder& respond) {
  // Args remembers a refusal instead of stopping at it, so the values read are used only after
  // refusal() has been checked.
  Args args(key, object);
  if (command == "listen" || command == "unlisten") {
    std::string event = args.text("event");
    long long id = args.integer(command == "listen" ? "handler" : "eventId");
    if (args.refusal()) return respond(Answer::refusal(*args.refusal()));
    if (!is_valid_event_name(event))
      return respond(Answer::refusal(fmt::format("Command {} refused the event name {}", key, event)));
    if (command == "listen") {
      events.listen(event, id);
      // The page's handler number doubles as the listener's id: listen with handler 7 is answered
      // with 7, and unlisten names the same listener with eventId 7.
      return respond(Answer::reply(id));
    }
    events.unlisten(event, id);
    return respond(Answer::reply(nullptr));
  }
  // emit and emit_to: the page's own event goes back to the page (there is one window).
  std::string event = args.text("event");
  if (args.refusal()) return respond(Answer::refusal(*args.refusal()));
  if (!is_valid_event_name(event))
    return respond(Answer::refusal(fmt::format("Command {} refused the event name {}", key, event)));
  // The payload is optional; without one the event goes out with an empty Json value.
  events.emit(event, object.contains("payload") ? object["payload"] : Json());
  respond(Answer::reply(nullptr));
}

// The pickers' options, as the page sends them.
std::optional<OpenDialogOptions> open_options(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  OpenDialogOptions options;
  // False means only a value of the wrong type. A missing or null flag counts as fine and leaves
  // the default in place: {"directory": true, "multiple": null} sets directory alone, while
  // {"multiple": 1} turns down the whole set of options.
  auto flag = [&](const char* key, bool& out) {
    if (!value.contains(key) || value[key].is_null()) return true;
    if (!value[key].is_boolean()) return false;
    out = value[key].get<bool>();
    return true;
  };
  if (!flag("directory", options.directory) || !flag("multiple", options.multiple)) return std::nullopt;
  if (value.contains("title") && !value["title"].is_null()) {
    if (!value["title"].is_string()) return std::nullopt;
    options.title = value["title"].get<std::string>();
  }
  if (value.contains("filters") && !value["filters"].is_null()) {
    if (!value["filters"].is_array()) return std::nullopt;
    // One malformed filter or extension rejects all the options, so the picker is not opened with
    // part of what the page asked for. An empty list of extensions is accepted.
    for (auto& item : value["filters"]) {
      if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
          !item["extensions"].is_array())
        return std::nullopt;
      FileFilter filter{item["name"].get<std::string>(), {}};
      for (auto& ext : item["extensions"]) {
        if (!ext.is_string()) return std::nullopt;
        filter.extensions.push_back(ext.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

void window_command(App* app, const std::string& key, const std::string& command, const Json& object,
                    const Responder& respond) {
  MainWindow* window = app ? app->main_window() : nullptr;
  // A label that is missing or not a string means "main". Any other label must match the window's
  // own, or the command is refused.
  std::string label = "main";
  if (object.is_object() && object.contains("label") && object["label"].is_string())
    label = object["label"].get<std::string>();
  if (!window || window->label() != label)
    return respond(Answer::refusal(fmt::format("Command {}: there is no window {}", key, label)));

  // Questions about the window's state return with their own reply, and an unknown command returns
  // with a refusal. The actions fall through to the null reply at the end, so a new action must
  // not answer by itself, or the page would be answered twice.
  if (command == "minimize") window->minimize();
  else if (command == "toggle_maximize" || command == "internal_toggle_maximize") window->toggle_maximize();
  else if (command == "close") window->close_requested();
  else if (command == "is_maximized") return respond(Answer::reply(window->maximized()));
  else if (command == "is_minimized") return respond(Answer::reply(window->minimized()));
  else if (command == "is_visible") return respond(Answer::reply(window->visible()));
  else if (command == "start_dragging") window->start_dragging();
  else if (command == "set_focus") window->focus();
  else if (command == "show") window->show();
  else return respond(Answer::refusal(fmt::format("Command {} is not supported", key)));
  respond(Answer::reply(nullptr));
}

void dialog_open(App* app, const std::string& key, const Json& object, const Responder& respond) {
  Args args(key, object);
  // open_options() does the checking for Args here. The result is dereferenced below, which is
  // allowed only once the refusal check has passed.
  auto options = args.with("options", commands::ArgKind::Object, "an object of dialog options", open_options);
  if (args.refusal()) return respond(Answer::refusal(*args.refusal()));
  MainWindow* window = app ? app->main_window() : nullptr;
  if (!window) return respond(Answer::refusal(fmt::format("Command {}: there is no window main", key)));
  // The callback holds its own copy of the responder, so it does not depend on the caller's
  // reference when it runs. The shape of the reply follows the mode, not the number chosen:
  // nothing chosen gives null, single mode gives one string, and multiple mode gives a list even
  // for one path.
  open_dialog(*window, *options, [respond](std::vector<std::string> chosen, bool multiple) {
    if (chosen.empty()) return respond(Answer::reply(nullptr));
    if (!multiple) return respond(Answer::reply(chosen.front()));
    respond(Answer::reply(Json(chosen)));
  });
}

}  // namespace

void run_plugin_command(App* app, EventHub& events, const std::string& key, const Json& args,
                        const Responder& respond) {
  // The prefix is cut off by its length and not compared, so the caller must pass a key that
  // starts with it; substr throws for a key shorter than the prefix. "plugin:window|close" becomes
  // "window|close", then area "window" and command "close".
  const std::string name = key.substr(std::string_view("plugin:").size());
  const auto bar = name.find('|');
  const std::string area = name.substr(0, bar);
  const std::string command = bar == std::string::npos ? "" : name.substr(bar + 1);

  if (area == "event") return event_command(events, key, command, args, respond);
  if (area == "window") return window_command(app, key, command, args, respond);
  if (area == "dialog" && command == "open") return dialog_open(app, key, args, respond);
  // Without an app, or with a command not listed here, control runs on to the refusal at the end.
  if (area == "app" && app) {
    const AppContext& context = app->context();
    if (command == "version") return respond(Answer::reply(context.version));
    if (command == "name") return respond(Answer::reply(context.product_name));
    if (command == "identifier") return respond(Answer::reply(context.identifier));
  }
  respond(Answer::refusal(fmt::format("Command {} is not supported", key)));
}

}  // namespace kelbo::shell
