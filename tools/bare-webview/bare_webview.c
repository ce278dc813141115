/* A bare web view for benchmarks: one GTK window with one WebKitGTK view showing the page given
 * on the command line (an empty page by default). Each title the page sets is printed on its own
 * line of standard output, flushed at once. Media may play without a user gesture (a page with an
 * autoplaying audio element serves as the yardstick for playing a stream). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char *kEmptyPage =
    "<!doctype html><meta charset=utf-8><title>bare</title><body>.<script>"
    "new PerformanceObserver(function(l){l.getEntries().forEach(function(e){"
    "document.title = 'first-contentful-paint ' + (performance.timeOrigin + e.startTime).toFixed(1);});})"
    ".observe({type:'paint',buffered:true});</script></body>";

static void on_title(GObject *view, GParamSpec *pspec, gpointer data) {
  (void)pspec; (void)data;
  const char *title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  if (title && *title) { printf("%s\n", title); fflush(stdout); }
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  /* Media may start without a gesture, as in the program: a page given here can autoplay a stream. */
  WebKitWebsitePolicies *policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                            "website-policies", policies, NULL));
  g_object_unref(policies);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (argc > 1)
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), argv[1], "http://127.0.0.1/");
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kEmptyPage, "http://127.0.0.1/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
