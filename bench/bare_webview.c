/* The reference for bench/startup: a bare WebKitGTK window on an empty page, reporting its
 * first DOMContentLoaded the same way vask does. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

/* Shows an empty page whose injected script posts "ready" on DOMContentLoaded; this handler then
   prints the wall-clock time in nanoseconds since the epoch, so 2 s and 5 ns print as 2000000005.
   The line is flushed at once, for a reader on a pipe, and the window stays open until it is
   closed. */
static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  printf("vask: dom-content-loaded %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* Injected at document start, so the listener is in place before the event can fire. */
  WebKitUserScript *script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded', () => "
      "window.webkit.messageHandlers.ready.postMessage('ready'), {once: true});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_message), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  /* Closing the window is what ends gtk_main; the message doesn't. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
