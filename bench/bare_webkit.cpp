// The yardstick for the benchmark: the smallest useful WebKitGTK window, opening one address.
// Usage: bare_webkit [--compositing=on|off] [--sandbox] URL. WebKit's default (on) composites even
// without a GPU, through Mesa's software renderer; off is the floor a program can reach on such a
// machine. --sandbox runs the page in WebKit's bubblewrap sandbox, as the viewer always does.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool compositing = true;
  bool sandbox = false;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--compositing=off") == 0)
      compositing = false;
    else if (strcmp(argv[i], "--compositing=on") == 0)
      compositing = true;
    else if (strcmp(argv[i], "--sandbox") == 0)
      sandbox = true;
    else
      url = argv[i];
  }
  if (!url) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 761, 540);
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* view = webkit_web_view_new();
  if (!compositing)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
