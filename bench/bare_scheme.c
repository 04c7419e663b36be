/* The floor for bench/ipc: a bare WebKitGTK window whose page fetches the same 16 MiB byte
 * answer from a custom-scheme handler that does nothing but answer it. Prints the median. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define SIZE (16 * 1024 * 1024)
/* Filled in main before a request can arrive and left alone afterwards, because the bytes handed
   to WebKit point straight into it. */
static guchar *payload;

/* The script's 16777216 is SIZE written out, so both must change together. Reads 0 and 1 are left
   out as warm-up; of the seven others, sorted, index 7 >> 1 = 3 is the median. A failure is posted
   the same way, so it ends the program too. */
static const char *page =
    "<!doctype html><html><body><script>\n"
    "(async () => {\n"
    "  const reads = [];\n"
    "  for (let i = 0; i < 9; i++) {\n"
    "    const start = performance.now();\n"
    "    const response = await fetch('bare://localhost/read', { method: 'POST',\n"
    "      headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path: 'big.pdf' }) });\n"
    "    const bytes = await response.arrayBuffer();\n"
    "    if (bytes.byteLength !== 16777216) throw new Error('short answer');\n"
    "    if (i >= 2) reads.push(performance.now() - start);\n"
    "  }\n"
    "  reads.sort((a, b) => a - b);\n"
    "  window.webkit.messageHandlers.done.postMessage(String(reads[reads.length >> 1]));\n"
    "})().catch((error) => window.webkit.messageHandlers.done.postMessage('error ' + error));\n"
    "</script></body></html>";

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  GInputStream *stream;
  WebKitURISchemeResponse *response;
  if (strcmp(path, "/read") == 0) {
    stream = g_memory_input_stream_new_from_bytes(g_bytes_new_static(payload, SIZE));
    response = webkit_uri_scheme_response_new(stream, SIZE);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  } else {
    stream = g_memory_input_stream_new_from_data(page, strlen(page), NULL);
    response = webkit_uri_scheme_response_new(stream, strlen(page));
    webkit_uri_scheme_response_set_content_type(response, "text/html");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  /* The response holds its own reference to the stream, so both of ours can go. */
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_done(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  payload = g_malloc(SIZE);
  /* Writing every byte makes the memory resident now, not during the first read. */
  memset(payload, 7, SIZE);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", on_request, NULL, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* Comes before the load, so that messageHandlers.done exists when the script posts. */
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
