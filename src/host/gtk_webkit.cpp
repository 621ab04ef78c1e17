// The window host on Linux: a GTK 3 window holding a WebKitGTK webview.

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <utility>
#include <vector>

#include "host/outgoing_scripts.h"
#include "host/page_requests.h"
#include "host/window_host.h"

namespace ornaway::host {

namespace {

constexpr std::string_view scheme = "ornaway";
// A custom scheme with a host is a real origin, so local storage is kept per origin.
constexpr std::string_view own_origin = "ornaway://localhost";

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The page is dark whatever the system's theme, and the native widgets that the webview opens
// over it (the selector's open list, the context menu, tooltips) are popup windows of this
// process. Each one takes the GTK theme's dark variant when it is shown, widget by widget, as a
// style provider only reaches its own widget; the main window and its frame keep the system's
// theme.
constexpr const char* dark_mark = "ornaway-dark-variant";

void use_dark_variant(GtkWidget* widget, gpointer provider) {
  if (g_object_get_data(G_OBJECT(widget), dark_mark) != provider) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (auto* former =
            static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(widget), dark_mark))) {
      gtk_style_context_remove_provider(style, former);
    }
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(widget), dark_mark, provider);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &use_dark_variant, provider);
  }
}

gboolean on_widget_mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(widget) ||
      gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_POPUP) {
    return TRUE;
  }
  gchar* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-theme-name", &theme, nullptr);
  // Owned by GTK and kept for the process; a theme without a dark variant gives its usual look.
  GtkCssProvider* provider =
      gtk_css_provider_get_named(theme != nullptr ? theme : "Adwaita", "dark");
  g_free(theme);
  if (provider != nullptr) use_dark_variant(widget, provider);
  return TRUE;
}

}  // namespace

struct WindowHost::Impl {
  struct Channel {
    Impl* impl;
    std::string name;
    MessageHandler handler;
  };

  std::vector<std::string> document_start_scripts;
  std::list<Channel> channels;  // a list, so that the signal handlers' pointers stay valid
  ContentSource content;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  // Never released once registered: it holds the name on the session bus until the process
  // ends, and GLib warns about a registered application that goes before it.
  GtkApplication* application = nullptr;

  OutgoingScripts outgoing;

  static void serve(WebKitURISchemeRequest* request, gpointer data);
  static void receive(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean flush(gpointer data);
  static void closed(GtkWidget*, gpointer data);
  static void activated(GApplication*, gpointer data);
};

void WindowHost::Impl::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  PageAnswer answer = answer_request(uri != nullptr ? uri : "", own_origin, impl->content);

  auto* bytes = new std::string(std::move(answer.resource.bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      bytes);
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  const auto size = static_cast<gint64>(g_bytes_get_size(body));
  g_bytes_unref(body);
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), answer.resource.mime_type.c_str());
  // The type also goes out as a header, so that the page sees it as it would from a server.
  // No other header is sent: in particular no content security policy.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.resource.mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  if (answer.status != 200) {
    const std::string reason(answer.reason);
    webkit_uri_scheme_response_set_status(response.get(), answer.status, reason.c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void WindowHost::Impl::receive(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  // Every page shown in the webview can reach the message handlers; only our own page may talk.
  const char* page = channel->impl->web_view != nullptr
                         ? webkit_web_view_get_uri(channel->impl->web_view)
                         : nullptr;
  if (page == nullptr || !is_own_page(page, own_origin)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  try {
    channel->handler(std::move(message));
  } catch (...) {
    // Nothing may unwind into the toolkit; a message that cannot be handled is dropped.
  }
}

gboolean WindowHost::Impl::flush(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const auto scripts = impl->outgoing.take_all();
  if (impl->web_view == nullptr) return G_SOURCE_REMOVE;
  for (const std::string& script : scripts) {
    webkit_web_view_evaluate_javascript(impl->web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void WindowHost::Impl::closed(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->window = nullptr;
  impl->web_view = nullptr;
  gtk_main_quit();
}

// Another start of the program asked for the window: it comes to the front, deiconified if need
// be. A start that comes before the window exists has nothing to do, as open() presents it.
void WindowHost::Impl::activated(GApplication*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->window != nullptr) gtk_window_present(GTK_WINDOW(impl->window));
}

WindowHost::WindowHost() : m_impl(std::make_unique<Impl>()) {}
WindowHost::~WindowHost() = default;

std::string WindowHost::post_function(std::string_view channel) {
  return "(text) => window.webkit.messageHandlers['" + std::string(channel) +
         "'].postMessage(text)";
}

std::expected<void, std::string> WindowHost::start() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("aucun affichage graphique n'est disponible"));
  }
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &on_widget_mapped, nullptr,
                             nullptr);
  return {};
}

Instance WindowHost::claim_single_instance(std::string_view application_id) {
  const std::string name(application_id);
  if (!g_application_id_is_valid(name.c_str())) return Instance::first;
  // GtkApplication rather than a bare GApplication: a second start hands its startup
  // notification over with its request, so that the window manager lets the window come
  // forward.
  GObjectPtr<GtkApplication> application(
      gtk_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* base = G_APPLICATION(application.get());
  g_signal_connect(base, "activate", G_CALLBACK(&Impl::activated), m_impl.get());
  GError* error = nullptr;
  if (!g_application_register(base, nullptr, &error)) {
    // The bus refused the name, or the running instance did not answer in time (or has just
    // ended): this start cannot know better, and starting beats not starting.
    g_error_free(error);
    return Instance::first;
  }
  m_impl->application = application.release();
  // Without a session bus, registration succeeds and the process counts as the first.
  if (!g_application_get_is_remote(base)) return Instance::first;
  g_application_activate(base);
  // The request is only queued on the connection; it must be sent before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(base)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return Instance::already_running;
}

void WindowHost::add_document_start_script(std::string script) {
  m_impl->document_start_scripts.push_back(std::move(script));
}

void WindowHost::add_channel(std::string channel, MessageHandler handler) {
  m_impl->channels.push_back({m_impl.get(), std::move(channel), std::move(handler)});
}

std::expected<void, std::string> WindowHost::open(const WindowSettings& settings,
                                                  ContentSource content) {
  Impl& impl = *m_impl;
  impl.content = std::move(content);

  // The profile belongs to the current user and is the same on every run, so that what the
  // page keeps in its local storage is found again.
  gchar* data_folder =
      g_build_filename(g_get_user_data_dir(), settings.profile_name.c_str(), nullptr);
  gchar* cache_folder =
      g_build_filename(g_get_user_cache_dir(), settings.profile_name.c_str(), nullptr);
  const GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_folder, "base-cache-directory", cache_folder, nullptr));
  g_free(data_folder);
  g_free(cache_folder);
  const GObjectPtr<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_register_uri_scheme(web_context.get(), std::string(scheme).c_str(),
                                         &Impl::serve, &impl, nullptr);

  const GObjectPtr<WebKitUserContentManager> user_content(webkit_user_content_manager_new());
  for (const std::string& source : impl.document_start_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(user_content.get(), script);
    webkit_user_script_unref(script);
  }
  for (Impl::Channel& channel : impl.channels) {
    const std::string signal = "script-message-received::" + channel.name;
    g_signal_connect(user_content.get(), signal.c_str(), G_CALLBACK(&Impl::receive), &channel);
    if (!webkit_user_content_manager_register_script_message_handler(user_content.get(),
                                                                     channel.name.c_str())) {
      return std::unexpected("le canal de messages " + channel.name + " n'a pu être ouvert");
    }
  }

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", user_content.get(), nullptr));
  if (view == nullptr) return std::unexpected(std::string("la vue web n'a pu être créée"));
  impl.web_view = WEBKIT_WEB_VIEW(view);

  impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl.window);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.inner_size.width, settings.inner_size.height);
  gtk_widget_set_size_request(impl.window, settings.minimum_size.width,
                              settings.minimum_size.height);
  gtk_window_set_resizable(window, TRUE);
  if (settings.icon_side > 0 &&
      settings.icon_rgba.size() == static_cast<std::size_t>(settings.icon_side) *
                                       static_cast<std::size_t>(settings.icon_side) * 4) {
    const GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
        settings.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, settings.icon_side,
        settings.icon_side, settings.icon_side * 4, nullptr, nullptr));
    gtk_window_set_icon(window, icon.get());
  }
  gtk_container_add(GTK_CONTAINER(impl.window), view);
  g_signal_connect(impl.window, "destroy", G_CALLBACK(&Impl::closed), &impl);

  webkit_web_view_load_uri(impl.web_view, (std::string(own_origin) + "/").c_str());
  gtk_widget_show_all(impl.window);
  gtk_window_present(window);
  return {};
}

void WindowHost::post_script(std::string script) {
  if (m_impl->outgoing.push(std::move(script))) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::flush, m_impl.get(), nullptr);
  }
}

void WindowHost::run_until_closed() {
  if (m_impl->window != nullptr) gtk_main();
}

}  // namespace ornaway::host
