#include "platform/gtk_web_view.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string_view>

namespace velmoria::gtk {
namespace {

struct Scheme {
  std::string host;
  SchemeResolver resolver;
};

struct Request {
  std::string path;
  Expected<SchemeAnswer, std::string> answer = std::unexpected(std::string());
};

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, SchemeAnswer& answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // The type must also be among the headers, or nosniff refuses the scripts.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<Scheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, GUriFlags(G_URI_FLAGS_ENCODED), nullptr);
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  bool own_host = parsed && g_uri_get_host(parsed) && scheme->host == g_uri_get_host(parsed);
  if (parsed) g_uri_unref(parsed);
  if (!own_host) {
    fail(request, "asset not found: " + path);
    return;
  }
  GTask* task = g_task_new(request, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                             auto* req = WEBKIT_URI_SCHEME_REQUEST(source);
                             auto* job = static_cast<Request*>(g_task_get_task_data(G_TASK(result)));
                             if (job->answer)
                               answer(req, *job->answer);
                             else
                               fail(req, job->answer.error());
                           },
                           nullptr);
  g_task_set_task_data(task, new Request{std::move(path)}, [](gpointer d) { delete static_cast<Request*>(d); });
  // The resolver outlives every task: the scheme data lives as long as the context.
  g_object_set_data(G_OBJECT(task), "velmoria-scheme", scheme);
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer task_data, GCancellable*) {
    auto* job = static_cast<Request*>(task_data);
    auto* owner = static_cast<Scheme*>(g_object_get_data(G_OBJECT(t), "velmoria-scheme"));
    job->answer = owner->resolver(job->path);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

struct ViewPolicy {
  std::string origin;
  std::function<void(std::string)> open_outside;
};

// A Ctrl-, Shift- or middle-click: a browser's "somewhere else" for a link.
bool asks_for_another_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  constexpr guint kElsewhere = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_META_MASK | GDK_SUPER_MASK;
  return webkit_navigation_action_get_mouse_button(action) == 2 || (webkit_navigation_action_get_modifiers(action) & kElsewhere);
}

// Moves the page to one of its own addresses the way a plain click on a link there does, so that the
// page's router takes it (and its "leave page?" guard asks first): the page keeps what it holds.
void route_in_place(WebKitWebView* view, const char* uri) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "href", g_variant_new_string(uri));
  webkit_web_view_call_async_javascript_function(
      view,
      "const a = document.createElement('a'); a.href = href; a.hidden = true; document.body.append(a); "
      "a.click(); a.remove();",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* policy = static_cast<ViewPolicy*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (is_own_page(uri, policy->origin)) {
    if (!new_window && !asks_for_another_window(action)) return FALSE;
    webkit_policy_decision_ignore(decision);
    route_in_place(view, uri);
    return TRUE;
  }
  if (!new_window && is_page_made(uri, policy->origin)) {
    // The page's own blob or data (a "Save a copy" link): a download, handled as gtk_downloads.h says.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A redirect is the server's step, not a page the member asked for.
  if (policy->open_outside && uri && !webkit_navigation_action_is_redirect(action)) policy->open_outside(uri);
  return TRUE;
}

// The menu's own words in the page's language: the engine's labels come from the language the
// process started with, so the entries the member meets most are labelled again here, at once.
struct MenuWords {
  WebKitContextMenuAction action;
  const char* english;
  const char* spanish;
};
constexpr MenuWords kMenuWords[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "_Back", "_Atrás"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "_Forward", "A_delante"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "_Stop", "_Detener"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "_Reload", "_Recargar"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cu_t", "Cor_tar"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "_Copy", "_Copiar"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "_Paste", "_Pegar"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "_Delete", "_Eliminar"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Select _All", "Seleccionar _todo"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "_Open Link", "_Abrir el enlace"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copy Link Loc_ation", "Copiar la _dirección del enlace"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "Cop_y Image", "Copiar la _imagen"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "Copy Image _Address", "Copiar la dirección de la ima_gen"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "_Ignore Spelling", "_Ignorar la ortografía"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "_Learn Spelling", "_Aprender la ortografía"},
};

const MenuWords* menu_words(WebKitContextMenuAction action) {
  for (const auto& words : kMenuWords)
    if (words.action == action) return &words;
  return nullptr;
}

// The menu offers only what the window does in front of the member: no window of a page's own (the
// window shows the application only) and no fetch saved behind the member's back.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> gone;
  std::vector<std::pair<WebKitContextMenuItem*, WebKitContextMenuItem*>> relabelled;  // old, new
  const bool spanish = page_speaks_spanish(view).value_or(false);
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        gone.push_back(item);
        break;
      default:
        if (const MenuWords* words = menu_words(action))
          relabelled.emplace_back(item, webkit_context_menu_item_new_from_stock_action_with_label(
                                            action, spanish ? words->spanish : words->english));
        break;
    }
  }
  // Each entry in the page's words takes the place of the engine's, which then goes.
  for (auto [old, labelled] : relabelled) {
    webkit_context_menu_insert(menu, labelled, g_list_index(webkit_context_menu_get_items(menu), old));
    gone.push_back(old);
  }
  for (auto* item : gone) webkit_context_menu_remove(menu, item);
  return FALSE;
}

// The page's rule for its language (web/src/i18n/locale.tsx): the stored choice, else the view's.
constexpr const char* kPageLanguage = R"JS(
  let choice = "system";
  try {
    const stored = localStorage.getItem("velmoria.studio.locale-preference");
    if (stored !== null) choice = JSON.parse(stored);
  } catch {}
  if (choice === "en" || choice === "es") return choice;
  return (navigator.language || "").toLowerCase().startsWith("es") ? "es" : "en";
)JS";

// Tells the window the document's language whenever the page sets it (`<html lang>`), so that the
// window's own words and its spelling follow the member's choice the moment it is made.
constexpr const char* kLanguageHandler = "velmoriaLanguage";
constexpr const char* kFollowLanguage = R"JS(
(() => {
  const root = document.documentElement;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoriaLanguage;
  if (!root || !handler) return;
  let told = null;
  const tell = () => {
    const lang = root.lang || "";
    if (lang === told) return;
    told = lang;
    handler.postMessage(lang).catch(() => {});
  };
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ["lang"] });
  tell();
})();
)JS";

constexpr const char* kSpanishKey = "velmoria-page-spanish";
constexpr const char* kLanguageToldKey = "velmoria-language-told";

void take_page_language(WebKitWebView* view, std::string_view lang) {
  // Only a language the page names counts; an empty attribute leaves the last one standing.
  if (lang.empty()) return;
  const bool spanish = lang == "es" || lang.starts_with("es-");
  g_object_set_data(G_OBJECT(view), kSpanishKey, GINT_TO_POINTER(spanish ? 2 : 1));
  set_spelling_language(webkit_web_view_get_context(view), spanish);
  if (auto* told = static_cast<std::function<void(bool)>*>(g_object_get_data(G_OBJECT(view), kLanguageToldKey)))
    (*told)(spanish);
}

gboolean on_language(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    take_page_language(view, text ? std::string_view(text) : std::string_view());
    g_free(text);
  }
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

}  // namespace

std::optional<bool> page_speaks_spanish(WebKitWebView* view) {
  switch (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kSpanishKey))) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      return std::nullopt;
  }
}

void set_spelling_language(WebKitWebContext* context, bool spanish) {
  const char* languages[] = {spanish ? "es_ES" : "en_US", nullptr};
  webkit_web_context_set_spell_checking_languages(context, languages);
}

void follow_page_language(WebKitWebView* view) {
  auto* context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view)));
  read_page_language(view, [context](bool spanish) {
    set_spelling_language(context, spanish);
    g_object_unref(context);
  });
}

void read_page_language(WebKitWebView* view, std::function<void(bool spanish)> done) {
  webkit_web_view_call_async_javascript_function(
      view, kPageLanguage, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answered(static_cast<std::function<void(bool)>*>(data));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        bool spanish = false;
        if (value) {
          char* text = jsc_value_to_string(value);
          spanish = text && std::string_view(text) == "es";
          g_free(text);
          g_object_unref(value);
        }
        (*answered)(spanish);
      },
      new std::function<void(bool)>(std::move(done)));
}

bool is_page_made(const char* uri, const std::string& origin) {
  if (!uri) return false;
  std::string_view text(uri);
  if (text.starts_with("data:")) return true;
  return text.starts_with("blob:") && is_own_page(uri + 5, origin);
}

bool is_own_page(const char* uri, const std::string& origin) {
  if (!uri) return false;
  std::string_view text(uri);
  return text.size() > origin.size() && text.starts_with(origin) && text[origin.size()] == '/';
}

WebKitWebContext* create_web_context(WebContextSetup setup) {
  auto data = setup.data_folder.string();
  auto cache = setup.cache_folder.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, setup.sandbox);
  // Every page comes from memory already; a browser's page cache would only hold copies.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        setup.scheme.c_str());
  // Spelling is checked in the language the page shows (follow_page_language), English until then.
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  set_spelling_language(context, false);
  auto* scheme = new Scheme{std::move(setup.host), std::move(setup.resolver)};
  webkit_web_context_register_uri_scheme(context, setup.scheme.c_str(), on_scheme_request, scheme,
                                         [](gpointer d) { delete static_cast<Scheme*>(d); });
  return context;
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string pattern = setup.origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  for (const auto& source : setup.page_start_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitUserScript* follow = webkit_user_script_new(kFollowLanguage, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, follow);
  webkit_user_script_unref(follow);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  // Connected before the handler is registered, so that no message comes unheard.
  g_signal_connect_object(content, "script-message-with-reply-received::velmoriaLanguage", G_CALLBACK(on_language),
                          view, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kLanguageHandler, nullptr);
  g_object_unref(content);
  // The pages are text, lists and forms: drawn without the compositor they look the same, and the
  // web process does not load a GL stack, which on a machine without a GPU is a third of its memory.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The window shows the application's pages only; where another origin's page or a window of its
  // own is asked for, the page's own address routes in place and another origin's goes to the
  // member's browser.
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy),
                        new ViewPolicy{setup.origin, setup.open_outside},
                        [](gpointer d, GClosure*) { delete static_cast<ViewPolicy*>(d); }, GConnectFlags(0));
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  if (setup.language_told)
    g_object_set_data_full(G_OBJECT(view), kLanguageToldKey, new std::function<void(bool)>(setup.language_told),
                           [](gpointer d) { delete static_cast<std::function<void(bool)>*>(d); });
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) follow_page_language(loaded);
                   }),
                   nullptr);
  return view;
}

}  // namespace velmoria::gtk
