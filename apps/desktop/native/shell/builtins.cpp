// The shell's own commands ("plugin:<name>|<command>"): events between windows, dialogs,
// the opener, window focus and restart. Callers passed the capability check already.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "apps/desktop/native/app/capability.hpp"
#include "apps/desktop/native/shell/shell_internal.hpp"

namespace vask::app {

// Every branch either answers call.reply here or hands the call or its reply on, so the page may
// get its answer after this returns. The body must hold Json, or std::get throws.
void Shell::handle_builtin(const std::string& key, CommandCall call) {
  // A body that isn't an object is replaced by an empty one, because value() throws on other
  // types.
  const Json body = std::get<Json>(call.body).is_object() ? std::get<Json>(call.body) : Json::object();
  // An absent field and one of the wrong type both read as "", so the branches below can't tell
  // them from an empty string.
  auto text = [&](const char* field) -> std::string {
    auto it = body.find(field);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Without a label the calling window is meant. An unknown label gives null, and the window
  // commands then do nothing but still answer null.
  auto window_of = [&]() -> GtkWidget* {
    const std::string label = text("label").empty() ? call.window : text("label");
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->window;
  };
  if (key == "plugin:event|emit") {
    emit(text("event"), body.value("payload", Json(nullptr)));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:event|emit_to") {
    emit_to(text("target"), text("event"), body.value("payload", Json(nullptr)));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:app|name") {
    call.reply.answer(Answer::json(std::string(kProductName)));
  } else if (key == "plugin:app|version") {
    call.reply.answer(Answer::json(std::string(kVersion)));
  } else if (key == "plugin:window|set_focus") {
    if (GtkWidget* window = window_of()) gtk_window_present(GTK_WINDOW(window));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:window|destroy") {
    GtkWidget* window = window_of();
    // The answer goes out before the destroy is handed to run_on_main, because the window being
    // destroyed may be the one whose page is waiting for it.
    call.reply.answer(Answer::json(nullptr));
    if (window) run_on_main([window] { gtk_widget_destroy(window); });
  } else if (key == "plugin:window|start_dragging") {
    if (GtkWidget* window = window_of()) {
      GdkDisplay* display = gtk_widget_get_display(window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      int x = 0, y = 0;
      // The drag call takes root-window coordinates, which is what the device position gives;
      // button 1 is the primary button.
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    }
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:dialog|message") {
    // The call moves into the dialog, whose response handler answers it later, so nothing after
    // this may use it.
    show_message(std::move(call), body);
  } else if (key == "plugin:dialog|open") {
    show_file_chooser(std::move(call), body, false);
  } else if (key == "plugin:dialog|save") {
    show_file_chooser(std::move(call), body, true);
  } else if (key == "plugin:opener|open_url") {
    const std::string url = text("url");
    if (!opener_url_allowed(url)) {
      call.reply.answer(Answer::message("The address " + url + " isn't allowed to open outside Vask."));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // The error is read before g_clear_error frees it.
      call.reply.answer(Answer::message("Couldn't open " + url + ": " + (error ? error->message : "no application")));
      g_clear_error(&error);
      return;
    }
    call.reply.answer(Answer::json(nullptr));
  } else if (key.starts_with("plugin:updater|") && updater_ != nullptr) {
    // "plugin:updater|" is 15 characters long, so the updater receives only the command name after
    // the bar.
    updater_->handle(std::string_view(key).substr(15), body, call.window, call.reply);
  } else if (key == "plugin:resources|close" && updater_ != nullptr && body.value("rid", Json(nullptr)).is_number_unsigned()) {
    updater_->close(body["rid"].get<std::uint64_t>());
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:process|restart" && updater_ != nullptr && !executable_path_.empty()) {
    // Answered first, because a successful execv replaces the process and nothing after it runs.
    call.reply.answer(Answer::json(nullptr));
    run_on_main([this] {
      // Window states and the exit hook must be dealt with here: execv runs no destructors or
      // atexit handlers.
      save_window_states();
      on_exit_();
      std::vector<std::string> arguments;
      // The kernel keeps the arguments separated by NUL bytes, so splitting on '\0' restores them
      // exactly, spaces and empty arguments included.
      std::ifstream in("/proc/self/cmdline", std::ios::binary);
      for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
      // The pointers are taken only once the arguments vector is complete, since growing it could
      // move the strings they point into. execv needs the closing null.
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      // The path resolved at start: after an update it names the new file.
      execv(executable_path_.c_str(), argv.data());
      // Reached only when execv fails. _Exit skips static destructors and atexit handlers.
      std::_Exit(1);
    });
  } else {
    // Updater, resource and restart commands also land here when their extra conditions don't
    // hold, for example when there is no updater.
    call.reply.answer(Answer::message("The shell command " + key + " isn't available in this build of Vask."));
  }
}

// The message box: info, warning or error, one to three labelled buttons; answers the label
// of the button chosen (the last button's when the box is dismissed).
void Shell::show_message(CommandCall call, const Json& body) {
  const std::string kind = body.value("kind", std::string("info"));
  std::vector<std::string> buttons;
  // Entries that aren't strings don't count towards the three: ["A", 5, "B", "C", "D"] gives A, B
  // and C.
  if (auto it = body.find("buttons"); it != body.end() && it->is_array())
    for (const auto& button : *it)
      if (button.is_string() && buttons.size() < 3) buttons.push_back(button.get<std::string>());
  // The response handler falls back to index size() - 1, so the list must never be empty.
  if (buttons.empty()) buttons.push_back("OK");
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto parent = windows_.find(call.window);
  // The title is the headline with the message below it; without a title the message becomes the
  // headline. The "%s" format keeps percent signs in either text from being read as format
  // directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent == windows_.end() ? nullptr : GTK_WINDOW(parent->second->window),
                                             GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             body.value("title", std::string()).empty()
                                                 ? body.value("message", std::string()).c_str()
                                                 : body.value("title", std::string()).c_str());
  if (!body.value("title", std::string()).empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.value("message", std::string()).c_str());
  // The button's index serves as its response id, which can't clash with GTK's own ids because
  // those are negative.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
  // Allocated on the heap because the response arrives after this function has returned; the
  // handler deletes it.
  struct Pending {
    Reply reply;
    std::vector<std::string> buttons;
  };
  auto* pending = new Pending{call.reply, buttons};
  // With the buttons "Yes" and "No", response 0 answers "Yes". Closing the box sends
  // GTK_RESPONSE_DELETE_EVENT, which is -4 and so falls back to index 1, "No".
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, int response, Pending* waiting) {
                     const std::size_t chosen = response >= 0 && static_cast<std::size_t>(response) < waiting->buttons.size()
                                                    ? static_cast<std::size_t>(response)
                                                    : waiting->buttons.size() - 1;
                     waiting->reply.answer(Answer::json(waiting->buttons[chosen]));
                     gtk_widget_destroy(GTK_WIDGET(box));
                     delete waiting;
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// The file and folder pickers on the desktop's native chooser: a path, a list of paths
// (multiple), or null when cancelled.
void Shell::show_file_chooser(CommandCall call, const Json& body, bool save) {
  // A field of the wrong type (the page sends a null defaultPath) counts as absent; reading it
  // with value() would throw out of the main loop.
  auto text = [&](const char* field) {
    auto it = body.find(field);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* field) {
    auto it = body.find(field);
    return it != body.end() && it->is_boolean() && it->get<bool>();
  };
  const bool directory = flag("directory");
  const bool multiple = flag("multiple");
  auto parent = windows_.find(call.window);
  // Saving takes precedence over the directory flag. The null labels give the default button
  // texts. The reference returned here is held until the response handler drops it.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      text("title").c_str(), parent == windows_.end() ? nullptr : GTK_WINDOW(parent->second->window),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  // GTK doesn't allow multiple selection in save mode, so the flag is ignored there, and again
  // below where the shape of the answer is decided.
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (auto start = text("defaultPath"); !start.empty()) {
    std::error_code error;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    if (std::filesystem::is_directory(start, error)) {
      gtk_file_chooser_set_current_folder(files, start.c_str());
    } else {
      // When saving, "/home/x/notes.md" opens /home/x and proposes notes.md; a bare "notes.md"
      // sets only the name. When opening, just the parent folder is used.
      const auto path = std::filesystem::path(start);
      if (!path.parent_path().empty()) gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(files, path.filename().c_str());
    }
  }
  if (auto filters = body.find("filters"); filters != body.end() && filters->is_array()) {
    for (const auto& entry : *filters) {
      if (!entry.is_object()) continue;
      // An extension "md" becomes the pattern "*.md". The new filter has a floating reference that
      // the chooser takes over, so it isn't released here.
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
      if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
        for (const auto& extension : *extensions)
          if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
  }
  struct Pending {
    Reply reply;
    bool multiple;
  };
  auto* pending = new Pending{call.reply, multiple && !save};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, Pending* waiting) {
                     // Stays null for every response other than accept, which is how the page sees
                     // a cancel.
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json paths = Json::array();
                       for (GSList* item = chosen; item; item = item->next) {
                         paths.push_back(static_cast<char*>(item->data));
                         // GTK hands over both the list and its strings. push_back has already
                         // copied the text into the Json, so each string can be freed here and the
                         // list after the loop.
                         g_free(item->data);
                       }
                       g_slist_free(chosen);
                       // In multiple mode even a single file comes back as a list; otherwise the
                       // answer is the bare path.
                       if (waiting->multiple) answer = paths;
                       else if (!paths.empty()) answer = paths[0];
                     }
                     waiting->reply.answer(Answer::json(answer));
                     // A native chooser isn't a widget owned by its parent window, so dropping
                     // this reference is what releases it.
                     g_object_unref(dialog);
                     delete waiting;
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace vask::app
