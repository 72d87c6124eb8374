// The page module: WebKitGTK (GTK 3, X11) behind the engine's views. Each view is a WebKit view
// in a GTK plug made for the X window the kit gives it. Bound page functions are user scripts
// run at document start in every frame: each defines the bound name as a function that posts
// its arguments, as texts, to the script message handler of the same name.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "page_engine.h"

#define WKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string ToUtf8(const std::u16string& text) {
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), static_cast<glong>(text.size()),
                                nullptr, nullptr, nullptr);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}

std::u16string ToUtf16(const char* text) {
  glong length = 0;
  gunichar2* utf16 = g_utf8_to_utf16(text ? text : "", -1, nullptr, &length, nullptr);
  std::u16string out = utf16 ? std::u16string(reinterpret_cast<const char16_t*>(utf16), static_cast<size_t>(length)) : u"";
  g_free(utf16);
  return out;
}

// Pages come from the web alone: no files, no other schemes.
bool IsWebScheme(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);  // lower-cased and interned: GLib keeps it
  return scheme && (std::string(scheme) == "http" || std::string(scheme) == "https");
}

// A bound name is a script identifier; anything else would be code in the user script.
bool IsIdentifier(const std::string& name) {
  return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; });
}

std::string FunctionScript(const std::string& name) {
  // The handler is taken at document start, before any script of the page can replace it.
  return "(function () {\n"
         "  var handler = window.webkit.messageHandlers." + name + ";\n"
         "  window." + name + " = function () {\n"
         "    var texts = [];\n"
         "    for (var i = 0; i < arguments.length; i++) texts.push(String(arguments[i]));\n"
         "    handler.postMessage(texts);\n"
         "  };\n"
         "})();\n";
}

class WebKitPages;

class WebKitView : public wke::PageView {
 public:
  WebKitView(WebKitPages& pages, wke::PageHost& host, WebKitWebContext* context, WebKitSettings* settings);
  ~WebKitView() override;

  void Load(const std::u16string& url) override {
    std::string uri = ToUtf8(url);
    webkit_web_view_load_uri(web_, IsWebScheme(uri.c_str()) ? uri.c_str() : "about:blank");
  }
  void Reload() override { webkit_web_view_reload(web_); }
  void Embed(unsigned long window, unsigned int background) override;
  void Resize(int width, int height) override {
    if (plug_) gtk_window_resize(GTK_WINDOW(plug_), std::max(width, 1), std::max(height, 1));
  }
  void AddBinding(const std::string& name);

 private:
  struct Handler {
    WebKitView* view;
    std::string name;
  };
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
  static void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data);

  WebKitPages& pages_;
  wke::PageHost& host_;
  WebKitUserContentManager* manager_;
  WebKitWebView* web_;
  GtkWidget* plug_ = nullptr;
  std::vector<std::unique_ptr<Handler>> handlers_;
};

class WebKitPages : public wke::PageEngine {
 public:
  WebKitPages()
      : context_(webkit_web_context_new_ephemeral()),
        // Composited by GL, a view inside another program's window does not repaint what a
        // window over it (a tip, a menu, a box) covered: the server's exposures reach only
        // views that WebKit paints itself.
        settings_(webkit_settings_new_with_settings("enable-developer-extras", FALSE, "allow-file-access-from-file-urls",
                                                    FALSE, "allow-universal-access-from-file-urls", FALSE,
                                                    "javascript-can-open-windows-automatically", FALSE,
                                                    "hardware-acceleration-policy",
                                                    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr)) {
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }

  std::unique_ptr<wke::PageView> CreateView(wke::PageHost& host) override {
    auto view = std::make_unique<WebKitView>(*this, host, context_, settings_);
    for (const std::string& name : bound_) view->AddBinding(name);
    views_.push_back(view.get());
    return view;
  }

  void Bind(const std::string& name) override {
    if (!IsIdentifier(name) || std::find(bound_.begin(), bound_.end(), name) != bound_.end()) return;
    bound_.push_back(name);
    for (WebKitView* view : views_) view->AddBinding(name);
  }

  void Forget(WebKitView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

 private:
  WebKitWebContext* context_;
  WebKitSettings* settings_;
  std::vector<std::string> bound_;
  std::vector<WebKitView*> views_;
};

WebKitView::WebKitView(WebKitPages& pages, wke::PageHost& host, WebKitWebContext* context, WebKitSettings* settings)
    : pages_(pages), host_(host), manager_(webkit_user_content_manager_new()) {
  web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager_,
                                      "settings", settings, nullptr));
  g_object_ref_sink(web_);
  g_signal_connect(web_, "decide-policy", G_CALLBACK(&WebKitView::OnDecidePolicy), this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(&WebKitView::OnLoadChanged), this);
}

WebKitView::~WebKitView() {
  pages_.Forget(this);
  g_signal_handlers_disconnect_by_data(web_, this);
  for (auto& handler : handlers_) g_signal_handlers_disconnect_by_data(manager_, handler.get());
  // The plug's window goes, and the server has heard so, before the kit takes the window it
  // lived in.
  if (plug_) gtk_widget_destroy(plug_);
  g_object_unref(web_);
  g_object_unref(manager_);
  gdk_display_sync(gdk_display_get_default());
}

void WebKitView::Embed(unsigned long window, unsigned int background) {
  if (plug_) return;
  unsigned int red = background & 0xFF, green = (background >> 8) & 0xFF, blue = (background >> 16) & 0xFF;
  GdkRGBA colour{red / 255.0, green / 255.0, blue / 255.0, 1.0};
  webkit_web_view_set_background_color(web_, &colour);
  plug_ = gtk_plug_new(static_cast<Window>(window));
  // The plug is a GTK window, painted in the theme's light grey until the page's first frame
  // covers it.
  gchar* rule = g_strdup_printf("* { background-color: #%02x%02x%02x; }", red, green, blue);
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(plug_), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  g_free(rule);
  gtk_container_add(GTK_CONTAINER(plug_), GTK_WIDGET(web_));
  gtk_widget_show_all(plug_);
  gdk_display_flush(gdk_display_get_default());
}

void WebKitView::AddBinding(const std::string& name) {
  handlers_.push_back(std::make_unique<Handler>(Handler{this, name}));
  g_signal_connect(manager_, ("script-message-received::" + name).c_str(), G_CALLBACK(&WebKitView::OnMessage),
                   handlers_.back().get());
  webkit_user_content_manager_register_script_message_handler(manager_, name.c_str());
  WebKitUserScript* script =
      webkit_user_script_new(FunctionScript(name).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  // The page shown now has the function too (its main frame; its frames from their next load).
  std::string now = FunctionScript(name);
  webkit_web_view_evaluate_javascript(web_, now.c_str(), static_cast<gssize>(now.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitView::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* handler = static_cast<Handler*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::vector<std::u16string> args;
  if (jsc_value_is_array(value)) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    int count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < count; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
      gchar* text = jsc_value_to_string(item);
      args.push_back(ToUtf16(text));
      g_free(text);
      g_object_unref(item);
    }
  }
  handler->view->host_.OnPageCall(handler->name, args);
}

gboolean WebKitView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // No page opens windows of its own: a page hands addresses to the browser through its
  // bound function.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (IsWebScheme(uri) || std::string(uri) == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebKitView::OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(web);
  static_cast<WebKitView*>(data)->host_.OnCommitted(ToUtf16(uri));
}

}  // namespace

WKE_EXPORT wke::PageEngine* wkeOpenPageEngine() {
  // The program keeps its own locale, and GTK is the X11 one: the kit's windows are X windows.
  gtk_disable_setlocale();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  static WebKitPages pages;
  return &pages;
}
