/*
 * Runs the program's single window: a borderless GTK window holding one WebKit view that shows
 * packed documents, with the bridge script injected into every frame. UiEngine::create builds
 * everything through Impl::build, load and show start the document, and run or runUntil drive the
 * GLib main loop. Scripts reach the program through two reply-capable message handlers,
 * nativeInterface (forwarded to INativeMembers) and hostWindow (centring, minimizing, moving,
 * closing, folder choice), each answered with a MemberResult. The program reaches scripts through
 * callFunction. Destroying the window clears window and view in Impl, after which public calls do
 * nothing or report the window closed, and callbacks that may outlive the engine hold only weak
 * references.
 */
#include "ui/ui_engine.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/window_state.h"
#include "ui/message_channel.h"
#include "ui/resource_uri.h"

// GTK's and GLib's type-check and callback macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace tocata::ui {

namespace {

// Requested size of both window and view; the window is not resizable, so the page is always laid
// out at this size.
constexpr int kWindowWidth = 976;
constexpr int kWindowHeight = 556;
// The bridge script is part of the program's own bundle whatever bundle the documents come from.
constexpr const char* kBridgeResource = "/app/bridge.js";
// Placeholder text the bridge script must contain; build replaces its first occurrence with the
// window handle in decimal and fails when it is absent.
constexpr std::string_view kWindowHandleSlot = "/*@windowHandle*/0";

// The body of every program-to-page call: the function's name and its arguments arrive as
// values, never as script text. The call interface passes numbers, strings and dictionaries,
// not arrays or booleans, so `args` is an array-like dictionary {"length": n, "0": a0, ...} and
// `literals` names the positions holding false (0), true (1) or null (2); a position in
// neither is undefined.
constexpr const char* kCallBody =
    "const f = window[fn];\n"
    "const literal = [false, true, null];\n"
    "const values = Array.from(args, (v, i) => (i in literals ? literal[literals[i]] : v));\n"
    "return typeof f === \"function\" ? f(...values) : undefined;";

// Deleter so an error from a finish call is freed on every path of the callback that receives it.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of a GLib-allocated string: copies it, frees it, and turns null into an empty
// string.
std::string takeString(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// A script value as the program sees it. Objects and arrays arrive as their String() form.
ScriptValue toScriptValue(JSCValue* value) {
  // A null JSCValue is treated like undefined, so a missing property reads as the default
  // ScriptValue, which holds Undefined.
  if (value == nullptr || jsc_value_is_undefined(value)) return {};
  if (jsc_value_is_null(value)) return Null{};
  if (jsc_value_is_boolean(value)) return ScriptValue(jsc_value_to_boolean(value) != FALSE);
  // Numbers go through numberValue, so 3 becomes an int and 3.5 or 1e10 a double.
  if (jsc_value_is_number(value)) return numberValue(jsc_value_to_double(value));
  return ScriptValue(takeString(jsc_value_to_string(value)));
}

// Returns a new JSCValue reference that the caller must unref; int and double both become ordinary
// script numbers.
JSCValue* toJscValue(JSCContext* context, const ScriptValue& value) {
  struct Visitor {
    JSCContext* context;
    JSCValue* operator()(Undefined) const { return jsc_value_new_undefined(context); }
    JSCValue* operator()(Null) const { return jsc_value_new_null(context); }
    JSCValue* operator()(bool b) const { return jsc_value_new_boolean(context, b); }
    JSCValue* operator()(std::int32_t i) const { return jsc_value_new_number(context, i); }
    JSCValue* operator()(double d) const { return jsc_value_new_number(context, d); }
    JSCValue* operator()(const std::string& s) const {
      // Built from a byte buffer of explicit size, so the length comes from the std::string rather
      // than from a terminating zero.
      GBytes* bytes = g_bytes_new(s.data(), s.size());
      JSCValue* out = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return out;
    }
  };
  return std::visit(Visitor{context}, value.storage());
}

// A number or string argument as a GVariant (the caller passes the other kinds as literals).
GVariant* toVariant(const ScriptValue& value) {
  // Returns a floating reference for the builder to sink, or null for the literal kinds, which
  // callFunction handles before ever calling here.
  struct Visitor {
    GVariant* operator()(Undefined) const { return nullptr; }
    GVariant* operator()(Null) const { return nullptr; }
    GVariant* operator()(bool) const { return nullptr; }
    GVariant* operator()(std::int32_t i) const { return g_variant_new_int32(i); }
    GVariant* operator()(double d) const { return g_variant_new_double(d); }
    GVariant* operator()(const std::string& s) const {
      // The copy is handed over to the variant, which frees it.
      return g_variant_new_take_string(g_strndup(s.data(), s.size()));
    }
  };
  return std::visit(Visitor{}, value.storage());
}

// Window handle used when no X11 id exists: a process-wide counter whose first value is 1, so it
// never yields 0.
std::uint64_t nextSerialHandle() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

// Fails a scheme request with G_IO_ERROR_NOT_FOUND, naming the URI in the message.
void finishNotFound(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not packed: %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// "this://app/<path>" and "res:<name>": only ever the packed resources under the root, never a
// file on disk.
void answerSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  // data is the per-scheme copy of options.resourceRoot registered in build and deleted by its
  // destroy notify.
  const std::string& root = *static_cast<std::string*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // resourcePathForUri gives no value for a URI it will not map; such a request is logged and
  // refused.
  const auto path = resourcePathForUri(uri ? uri : "");
  if (!path) {
    platform::debugOutput(std::string("ui: refused ") + (uri ? uri : ""));
    finishNotFound(request, uri ? uri : "");
    return;
  }
  // The lookup key is the root, a slash and the mapped path, so path css/main.css under root R is
  // read from R/css/main.css in the registered resources.
  GBytes* bytes = g_resources_lookup_data((root + "/" + *path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    platform::debugOutput(std::string("ui: not packed: ") + uri);
    finishNotFound(request, uri);
    return;
  }
  // The stream reads the looked-up bytes; their size is passed as the content length and the MIME
  // type is derived from the mapped path.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string type(mimeTypeForPath(*path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool allowedDocument(std::string_view uri) {
  return uri.substr(0, 11) == "this://app/" || uri == "about:blank" || uri == "about:srcdoc";
}

// Centres the window on the monitor it is on (the primary one before it is shown).
void centerWindow(GtkWidget* window) {
  // Prefers the monitor holding the realized window, then the primary, then the first monitor, and
  // does nothing when there is none.
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                  : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  // Uses the work area, not the full geometry; a work area at x 0 and 1920 wide with a 976-wide
  // window puts the left edge at (1920 - 976) / 2 = 472.
  gtk_window_move(GTK_WINDOW(window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

// Shared state of one engine, held by shared_ptr so idle sources, automation sessions and pending
// script calls can hold weak references to it; GTK and WebKit signal handlers get the raw this
// instead, and the destructor disconnects them.
struct UiEngine::Impl : std::enable_shared_from_this<UiEngine::Impl> {
  EngineOptions options;
  WebKitWebContext* context = nullptr;      // owned
  WebKitUserContentManager* content = nullptr;  // owned
  GtkWidget* window = nullptr;               // owned by GTK while shown; null once destroyed
  WebKitWebView* view = nullptr;             // child of window
  GCancellable* cancellable = nullptr;       // cancels calls still running when the engine goes
  GMainLoop* loop = nullptr;
  // Carries UiMessages posted through MessagePoster to the handler set with setMessageHandler;
  // closed when the window goes and again by the destructor.
  std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>();
  // Not owned; while null, every nativeInterface call is answered with a "not ready" error.
  INativeMembers* members = nullptr;
  // X11 id of the window, or a serial number off X11; the same value is written into the bridge
  // script.
  std::uint64_t handle = 0;
  // True between a finished load and the next started one.
  bool loaded = false;
  // Set by the first load() so later load or show calls never load the document again.
  bool loadStarted = false;
  // Set once the first paint after a finished load has been logged; it is never reset.
  bool painted = false;
  // What other threads ask about the window (platform/window_state.h), kept up to date here.
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
  // Primary monitor size packed as width in the high 32 bits and height in the low 32, so other
  // threads read both with a single atomic load.
  std::shared_ptr<std::atomic<std::uint64_t>> screen = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Ids of the two message-handler signals on content, disconnected by the destructor.
  std::vector<gulong> contentSignals;
  // Stays zero unless automation is enabled.
  gulong automationSignal = 0;

  ~Impl();
  std::string build();
  void windowGone();
  void replyNative(JSCValue* message, WebKitScriptMessageReply* reply);
  void replyHost(JSCValue* message, WebKitScriptMessageReply* reply);
  void selectFolder(const ScriptValue& current, WebKitScriptMessageReply* reply, JSCContext* jsContext);
  void beginMove(int button);
};

namespace {

// A weak reference for callbacks that may run after the engine is gone.
using WeakImpl = std::weak_ptr<UiEngine::Impl>;

// An error result rejects the script's pending call with its text; otherwise the value is
// converted and sent, and this function drops its own reference to it.
void replyWith(WebKitScriptMessageReply* reply, JSCContext* context, const MemberResult& result) {
  if (result.error) {
    webkit_script_message_reply_return_error_message(reply, result.error->c_str());
    return;
  }
  JSCValue* value = toJscValue(context, result.value);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A decoded page message of the form {member: string, args: array}; missing or mistyped parts stay
// empty, so a malformed message becomes a call to a member with an empty name.
struct Message {
  std::string member;
  std::vector<ScriptValue> args;
};

Message readMessage(JSCValue* message) {
  Message out;
  if (!jsc_value_is_object(message)) return out;
  JSCValue* member = jsc_value_object_get_property(message, "member");
  if (jsc_value_is_string(member)) out.member = takeString(jsc_value_to_string(member));
  g_object_unref(member);
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (jsc_value_is_array(args)) {
    JSCValue* length = jsc_value_object_get_property(args, "length");
    // The array's length is read as a double and truncated, and each element is converted with
    // toScriptValue in order.
    const double count = jsc_value_to_double(length);
    g_object_unref(length);
    for (guint i = 0; i < static_cast<guint>(count); ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(args, i);
      out.args.push_back(toScriptValue(item));
      g_object_unref(item);
    }
  }
  g_object_unref(args);
  return out;
}

// Returning TRUE marks the message as handled; replyNative always answers the reply before
// returning.
gboolean onNativeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
  static_cast<UiEngine::Impl*>(data)->replyNative(message, reply);
  return TRUE;
}

// Returns TRUE even for selectFolder, whose reply is kept and answered only when the chooser
// closes.
gboolean onHostMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) {
  static_cast<UiEngine::Impl*>(data)->replyHost(message, reply);
  return TRUE;
}

// New-window requests are always dropped; navigations must pass allowedDocument.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Outside links are opened by the program (nativeInterface.openUrl), never in a new view.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decision types, such as responses, are left to WebKit's default handling by returning
  // FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Every navigation, including the load of the start document, is checked; refused URIs are
  // logged and dropped.
  if (uri != nullptr && allowedDocument(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    platform::debugOutput(std::string("ui: navigation refused: ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// With debug output on, the first time the view is drawn after its document loaded is written
// as "ui: first paint at <microseconds since 1970>", for tools/bench/window_bench.sh.
gboolean onViewDrawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* impl = static_cast<UiEngine::Impl*>(data);
  if (impl->loaded && !impl->painted) {
    impl->painted = true;
    platform::debugOutput("ui: first paint at " + std::to_string(g_get_real_time()));
  }
  // FALSE lets drawing continue; this handler only observes.
  return FALSE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<UiEngine::Impl*>(data);
  // A new load clears loaded so documentLoaded reports false until it finishes; painted is not
  // reset, so the paint line is written at most once per engine.
  if (event == WEBKIT_LOAD_STARTED) impl->loaded = false;
  if (event == WEBKIT_LOAD_FINISHED) impl->loaded = true;
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // Only logs; FALSE leaves the failure to WebKit's default handling.
  platform::debugOutput(std::string("ui: load failed: ") + (uri ? uri : "") + ": " + (error ? error->message : ""));
  return FALSE;
}

// The view asks to be closed (a WebDriver session ending): the window goes, and with it the loop.
void onViewClose(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<UiEngine::Impl*>(data);
  // Destroying the window fires onWindowDestroyed, which clears the pointers and quits the loop.
  if (impl->window) gtk_widget_destroy(impl->window);
}

void onActiveChanged(GObject* window, GParamSpec*, gpointer data) {
  // Runs on the main thread; the atomic lets the query registered in build read the flag from
  // other threads.
  static_cast<UiEngine::Impl*>(data)->active->store(gtk_window_is_active(GTK_WINDOW(window)) != FALSE);
}

void onWindowDestroyed(GtkWidget*, gpointer data) { static_cast<UiEngine::Impl*>(data)->windowGone(); }

WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer data) {
  // The session drives the window's own view; the program never opens a second one.
  auto impl = static_cast<WeakImpl*>(data)->lock();
  return impl ? impl->view : nullptr;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<UiEngine::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.applicationName.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Missing parts stay 0: "2.5" gives 2.5.0, and a version that does not start with a number gives
  // 0.0.0.
  std::sscanf(impl->options.applicationVersion.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session may outlive the engine, so it holds only a weak reference.
  g_signal_connect_data(session, "create-web-view", G_CALLBACK(onCreateWebView), new WeakImpl(impl->weak_from_this()),
                        [](gpointer weak, GClosure*) { delete static_cast<WeakImpl*>(weak); }, GConnectFlags{});
}

}  // namespace

// Order matters: the channel closes first so no more messages reach the handler, cancelling aborts
// running script calls, whose callbacks then see an expired weak reference and skip done, and
// handlers bound to this are disconnected before the window is destroyed, so onWindowDestroyed
// never runs on an Impl that is being torn down.
UiEngine::Impl::~Impl() {
  channel->close();
  // One window per process: the queries it registered go with it.
  platform::setActiveWindowQuery({});
  platform::setScreenSizeQuery({});
  if (cancellable) {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
  if (content) {
    for (gulong id : contentSignals) g_signal_handler_disconnect(content, id);
  }
  if (context && automationSignal) g_signal_handler_disconnect(context, automationSignal);
  if (window) {
    g_signal_handlers_disconnect_by_data(window, this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(window);
    window = nullptr;
    view = nullptr;
  }
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
  if (loop) g_main_loop_unref(loop);
}

// Called from the window's destroy signal; because every public UiEngine call checks window, they
// do nothing or report the window closed from here on, and run() returns.
void UiEngine::Impl::windowGone() {
  active->store(false);
  window = nullptr;
  view = nullptr;
  channel->close();
  if (g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

// Builds everything in order and returns an empty string on success or a message naming what is
// missing; on failure create drops the Impl, and its destructor releases whatever was made so far.
std::string UiEngine::Impl::build() {
  // The bridge source is copied out so its handle slot can be replaced before injection.
  GBytes* bridge = g_resources_lookup_data(kBridgeResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bridge == nullptr) return "the bridge script is not packed into the program";
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(bridge, &size));
  std::string bridgeSource(bytes, size);
  g_bytes_unref(bridge);

  loop = g_main_loop_new(nullptr, FALSE);
  cancellable = g_cancellable_new();

  // An ephemeral context keeps no cookies, cache or storage on disk.
  context = webkit_web_context_new_ephemeral();
  // Both schemes share one handler, but each registration gets its own root copy, freed through
  // the destroy notify; both are also marked secure and allowed in cross-origin requests.
  for (const char* scheme : {"this", "res"}) {
    webkit_web_context_register_uri_scheme(context, scheme, answerSchemeRequest, new std::string(options.resourceRoot),
                                           [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    automationSignal = g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  // Borderless, fixed-size and app-paintable, with an RGBA visual when the screen offers one, so
  // the page's transparent areas show through together with the view's transparent background.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  // The icon is optional: a missing resource leaves the window without one.
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource((options.resourceRoot + "/image/icon.png").c_str(), nullptr)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  // The analytics device description and focus watcher ask from their own threads.
  GdkDisplay* display = gtk_widget_get_display(window);
  // The size is taken once, from the primary monitor or else the first one, and is never updated
  // afterwards.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // For 1920x1080 this stores (1920 << 32) | 1080, which the query splits back with >> 32 and &
    // 0xFFFFFFFF.
    screen->store((static_cast<std::uint64_t>(area.width) << 32) | static_cast<std::uint32_t>(area.height));
  }
  // The lambdas hold their own shared_ptr copies, so the atomics stay valid for any thread using a
  // query even after the Impl is gone; the destructor clears both queries.
  platform::setActiveWindowQuery([flag = active] { return flag->load(); });
  platform::setScreenSizeQuery([size = screen] {
    const std::uint64_t v = size->load();
    return platform::ScreenSize{static_cast<int>(v >> 32), static_cast<int>(v & 0xFFFFFFFFu)};
  });

  // The handle scripts see; the window must exist on the display before it has an X11 id.
  gtk_widget_realize(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  // Off X11, for example on Wayland, there is no xid and a serial number is used instead.
  handle = gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdkWindow))
                                                      : nextSerialHandle();
  const auto slot = bridgeSource.find(kWindowHandleSlot);
  if (slot == std::string::npos) return "the bridge script has no window handle slot";
  bridgeSource.replace(slot, kWindowHandleSlot.size(), std::to_string(handle));

  content = webkit_user_content_manager_new();
  // Injected into every frame at document start, so the bridge exists before any page script runs.
  WebKitUserScript* script = webkit_user_script_new(bridgeSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Both handlers are registered with reply support, so each message a script sends is settled
  // through replyWith or an error message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "nativeInterface", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "hostWindow", nullptr);
  contentSignals.push_back(g_signal_connect(content, "script-message-with-reply-received::nativeInterface",
                                            G_CALLBACK(onNativeMessage), this));
  contentSignals.push_back(g_signal_connect(content, "script-message-with-reply-received::hostWindow",
                                            G_CALLBACK(onHostMessage), this));

  WebKitSettings* settings = webkit_settings_new();
  // Inspector and console-to-stdout follow the debug output switch; scripts may not open windows
  // on their own.
  webkit_settings_set_enable_developer_extras(settings, platform::debugOutputEnabled());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, platform::debugOutputEnabled());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // is-controlled-by-automation can only be set at construction, so it is given here to match the
  // context's automation setting.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  gtk_widget_set_size_request(GTK_WIDGET(view), kWindowWidth, kWindowHeight);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  // The draw hook exists only to time the first paint, so it is attached only when debug output is
  // on.
  if (platform::debugOutputEnabled()) g_signal_connect_after(view, "draw", G_CALLBACK(onViewDrawn), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "close", G_CALLBACK(onViewClose), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return {};
}

// Names not in kNativeMemberNames are rejected before reaching members, and any exception from a
// member becomes an error reply, so nothing propagates back through WebKit's C callback.
void UiEngine::Impl::replyNative(JSCValue* message, WebKitScriptMessageReply* reply) {
  const Message call = readMessage(message);
  JSCContext* jsContext = jsc_value_get_context(message);
  bool known = false;
  // A linear scan; known stays true once any name matches.
  for (std::string_view name : kNativeMemberNames) known = known || name == call.member;
  MemberResult result;
  if (!known) {
    result = MemberResult::fail("nativeInterface has no member \"" + call.member + "\"");
  } else if (members == nullptr) {
    result = MemberResult::fail("nativeInterface is not ready");
  } else {
    try {
      result = members->call(call.member, call.args);
    } catch (const std::exception& e) {
      result = MemberResult::fail(e.what());
    } catch (...) {
      result = MemberResult::fail("nativeInterface." + call.member + " failed");
    }
  }
  replyWith(reply, jsContext, result);
}

void UiEngine::Impl::replyHost(JSCValue* message, WebKitScriptMessageReply* reply) {
  const Message call = readMessage(message);
  JSCContext* jsContext = jsc_value_get_context(message);
  // selectFolder answers later, when the chooser closes, so it is dispatched before the immediate
  // members and their shared reply.
  if (call.member == "selectFolder") {
    selectFolder(call.args.empty() ? ScriptValue() : call.args[0], reply, jsContext);
    return;
  }
  MemberResult result = MemberResult::ok();
  if (window == nullptr) {
    result = MemberResult::fail("the window is closed");
  } else if (call.member == "center") {
    centerWindow(window);
  } else if (call.member == "minimize") {
    gtk_window_iconify(GTK_WINDOW(window));
  } else if (call.member == "beginMove") {
    // The mouse button defaults to 1 when the argument is missing or not an integer; 1.5, for
    // example, arrives as a double and gives 1.
    beginMove(call.args.empty() ? 1 : (call.args[0].isInt() ? call.args[0].asInt() : 1));
  } else if (call.member == "close") {
    // Destroyed from the main loop, after the reply has gone out.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // The idle source holds only a weak reference, so when the engine is destroyed before it
          // runs, it does nothing.
          auto* weak = static_cast<WeakImpl*>(data);
          if (auto impl = weak->lock(); impl && impl->window) gtk_widget_destroy(impl->window);
          return G_SOURCE_REMOVE;
        },
        new WeakImpl(weak_from_this()), [](gpointer data) { delete static_cast<WeakImpl*>(data); });
  } else {
    result = MemberResult::fail("hostWindow has no member \"" + call.member + "\"");
  }
  replyWith(reply, jsContext, result);
}

// Starts a window-manager drag from the pointer's current position, since the window has no title
// bar to drag by; replyHost has already checked that the window exists.
void UiEngine::Impl::beginMove(int button) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), button, x, y, gtk_get_current_event_time());
}

namespace {

// The folder the chooser opens on: `current` when it is a folder, else the nearest folder
// above it that exists (the path field names the installation folder, which is usually not
// made yet); nothing when none is (the chooser then shows its own start).
std::string chooserStartFolder(const std::string& current) {
  // Only absolute paths are searched; each pass drops one trailing component.
  if (current.empty() || current.front() != '/') return {};
  std::string folder = current;
  while (!folder.empty()) {
    if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return folder;
    if (folder == "/") break;
    const std::size_t slash = folder.find_last_of('/');
    // /home/u/Games/Foo with only /home/u existing steps to /home/u/Games, then /home/u, which is
    // returned; /x steps to /, which is a folder and is returned.
    folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
  }
  return {};
}

// Keeps the chooser within the screen's work area (less a margin), whatever size GTK would
// give it: its own default is 40 lines tall, more than a small screen holds.
void fitToWorkArea(GtkWidget* dialog, GtkWindow* parent) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkWindow* parentWindow = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  GdkMonitor* monitor = parentWindow != nullptr ? gdk_display_get_monitor_at_window(display, parentWindow)
                                                : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  GdkGeometry limits{};
  // Ninety percent of the work area, but never under 320 by 240; a 1366x728 work area gives
  // 1229x655.
  limits.max_width = std::max(area.width * 9 / 10, 320);
  limits.max_height = std::max(area.height * 9 / 10, 240);
  gtk_window_set_geometry_hints(GTK_WINDOW(dialog), nullptr, &limits, GDK_HINT_MAX_SIZE);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
  // Shrinks the current size to the limits, leaving a dialog that already fits unchanged.
  gtk_window_resize(GTK_WINDOW(dialog), std::min(width, limits.max_width), std::min(height, limits.max_height));
}

}  // namespace

// The reply and script context are referenced into Pending and released by the response handler,
// which answers with the chosen path or null; a closed window is answered with an error at once.
void UiEngine::Impl::selectFolder(const ScriptValue& current, WebKitScriptMessageReply* reply, JSCContext* jsContext) {
  if (window == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "the window is closed");
    return;
  }
  // A dialog of our own rather than GTK's "native" wrapper, whose window cannot be sized. The
  // button labels are GTK's own, in the user's language.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      nullptr, GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  // Modal over the program window and destroyed together with it.
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  // A non-string argument, or a path with no existing folder above it, leaves the chooser at its
  // own start.
  if (current.isString()) {
    if (const std::string start = chooserStartFolder(current.asString()); !start.empty()) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
  }
  // GTK sizes the dialog when it is mapped; the limit applies after that.
  g_signal_connect_after(chooser, "map", G_CALLBACK(+[](GtkWidget* dialog, gpointer) {
                           fitToWorkArea(dialog, gtk_window_get_transient_for(GTK_WINDOW(dialog)));
                         }),
                         nullptr);
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  auto* pending = new Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsContext))};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Cancel, closing the dialog, or an accept without a filename all answer
                     // null.
                     ScriptValue chosen = Null{};
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = ScriptValue(takeString(path));
                       }
                     }
                     replyWith(p->reply, p->context, MemberResult::ok(chosen));
                     webkit_script_message_reply_unref(p->reply);
                     g_object_unref(p->context);
                     delete p;
                     // The dialog is destroyed only after the reply has been sent and Pending
                     // freed.
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   pending);
  gtk_widget_show(chooser);
}

UiEngine::UiEngine(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

UiEngine::~UiEngine() = default;

// gtk_init_check fails when there is no display; a UiEngine is returned only when build succeeded,
// and otherwise the error text says why.
EngineStart UiEngine::create(const EngineOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return {nullptr, "no display to open the window on"};
  auto impl = std::make_shared<Impl>();
  impl->options = options;
  if (std::string error = impl->build(); !error.empty()) return {nullptr, error};
  return {std::unique_ptr<UiEngine>(new UiEngine(std::move(impl))), {}};
}

// Stores the pointer without owning it; replyNative calls through it for each known
// nativeInterface member.
void UiEngine::setNativeMembers(INativeMembers* members) { impl_->members = members; }

void UiEngine::setMessageHandler(std::function<void(const UiMessage&)> handler) {
  impl_->channel->setHandler(std::move(handler));
}

// Posters share ownership of the channel, so they stay usable after the engine is gone.
MessagePoster UiEngine::poster() const { return MessagePoster(impl_->channel); }

// A poster without a channel ignores posts.
void MessagePoster::post(const UiMessage& message) const {
  if (channel_) channel_->post(message);
}

// Loads startDocument once; later calls, and calls after the window is gone, do nothing.
void UiEngine::load() {
  if (impl_->window == nullptr || impl_->loadStarted) return;
  impl_->loadStarted = true;
  webkit_web_view_load_uri(impl_->view, impl_->options.startDocument.c_str());
}

// Starts the load before showing, so the document is already loading when the window maps.
void UiEngine::show() {
  if (impl_->window == nullptr) return;
  load();
  gtk_widget_show_all(impl_->window);
}

// Blocks until windowGone quits the loop; returns at once when the window is already gone.
void UiEngine::run() {
  if (impl_->window != nullptr) g_main_loop_run(impl_->loop);
}

// Spins the default main context until done() holds, the window goes, or the limit passes, then
// evaluates done() once more for the result; a 2000 ms limit sets the deadline 2,000,000
// microseconds ahead.
bool UiEngine::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
  GMainContext* mainContext = g_main_context_default();
  while (!done() && impl_->window != nullptr && g_get_monotonic_time() < end) {
    // Wakes at least every 50 ms so the deadline is checked even when nothing happens.
    GSource* wake = g_timeout_source_new(50);
    // The timeout only wakes the blocking iteration; it is removed after each pass whether or not
    // it fired.
    g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, mainContext);
    g_main_context_iteration(mainContext, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }
  return done();
}

bool UiEngine::isOpen() const { return impl_->window != nullptr; }

// True only between a finished load and the next started load.
bool UiEngine::documentLoaded() const { return impl_->loaded; }

// Takes the same path as the user closing the window: the destroy signal runs windowGone.
void UiEngine::close() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

// Calls window[name] in the page with args and reports the result or error to done, which may be
// empty; a closed window reports an error at once.
void UiEngine::callFunction(const std::string& name, const std::vector<ScriptValue>& args,
                            std::function<void(const CallOutcome&)> done) {
  if (impl_->view == nullptr) {
    if (done) done({{}, std::string("the window is closed")});
    return;
  }
  // See kCallBody for the shape of `args` and `literals`.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&list, "{sv}", "length", g_variant_new_int32(static_cast<gint32>(args.size())));
  GVariantBuilder literals;
  g_variant_builder_init(&literals, G_VARIANT_TYPE("a{sv}"));
  // For (true, "a", null, undefined, 3) this gives args {length: 5, 1: "a", 4: 3} and literals {0:
  // 1, 2: 2}; index 3 is in neither and arrives as undefined.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string index = std::to_string(i);
    if (args[i].isBool()) {
      g_variant_builder_add(&literals, "{sv}", index.c_str(), g_variant_new_int32(args[i].asBool() ? 1 : 0));
    } else if (args[i].isNull()) {
      g_variant_builder_add(&literals, "{sv}", index.c_str(), g_variant_new_int32(2));
    } else if (!args[i].isUndefined()) {
      g_variant_builder_add(&list, "{sv}", index.c_str(), toVariant(args[i]));
    }
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "fn", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "args", g_variant_builder_end(&list));
  g_variant_builder_add(&arguments, "{sv}", "literals", g_variant_builder_end(&literals));

  struct Pending {
    std::string name;
    std::function<void(const CallOutcome&)> done;
    WeakImpl engine;
  };
  webkit_web_view_call_async_javascript_function(
      impl_->view, kCallBody, -1, g_variant_builder_end(&arguments), nullptr, "this://app/", impl_->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* rawError = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError);
        ErrorPtr error(rawError);
        CallOutcome outcome;
        if (value == nullptr) {
          outcome.error = error ? error->message : "script call failed";
          // Cancellation comes only from the destructor, so it is not logged.
          if (!(error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))) {
            platform::debugOutput("ui: script " + pending->name + ": " + *outcome.error);
          }
        } else {
          outcome.value = toScriptValue(value);
          g_object_unref(value);
        }
        // Never after the engine is gone: `done` may belong to a window that went with it.
        if (pending->done && !pending->engine.expired()) pending->done(outcome);
      },
      new Pending{name, std::move(done), impl_});
}

// Does nothing once the window is gone.
void UiEngine::center() {
  if (impl_->window) centerWindow(impl_->window);
}

// Does nothing once the window is gone.
void UiEngine::minimize() {
  if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

// The same number that build wrote into the bridge script's handle slot.
std::uint64_t UiEngine::windowHandle() const { return impl_->handle; }

// Left at Origin's default when the window is gone.
UiEngine::Origin UiEngine::origin() const {
  Origin origin;
  if (impl_->window) gtk_window_get_position(GTK_WINDOW(impl_->window), &origin.left, &origin.top);
  return origin;
}

}  // namespace tocata::ui
