// bare-webkit-page: the yardstick of tools/bench/window_bench.sh. The least a WebKitGTK window
// of the installer's size does: one undecorated 976x556 GTK window with a transparent WebKit
// view showing a small page, nothing else. Writes "first paint at <microseconds since 1970>" on
// standard error the first time the view is drawn after its page loaded, like the installer's
// debug output, then runs until it is killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

bool loaded = false;
bool painted = false;

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><style>html,body{margin:0;width:976px;height:556px;"
    "background:linear-gradient(135deg,#1b1f3a,#10122a);color:#fff;font:14px sans-serif}</style></head>"
    "<body><h1 style='margin:120px 72px'>Tocata</h1></body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 976, 556);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                   }),
                   nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           if (loaded && !painted) {
                             painted = true;
                             std::fprintf(stderr, "first paint at %lld\n", static_cast<long long>(g_get_real_time()));
                           }
                           return FALSE;
                         }),
                         nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
