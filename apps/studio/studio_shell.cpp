#include "studio_shell.h"

#include "toolkit_language.h"

#include <charconv>
#include <csignal>

#include <glib-unix.h>
#include <malloc.h>

#include "app/asset_server.h"
#include "app/exit_grace.h"
#include "auth/keyring_libsecret.h"
#include "display_end.h"
#include "core/lazy/lazy_binding.h"
#include "core/log.h"
#include "platform/gtk_close_guard.h"
#include "platform/gtk_color_scheme.h"
#include "platform/gtk_downloads.h"
#include "platform/gtk_main_thread.h"
#include "platform/gtk_notifications.h"
#include "platform/gtk_page_questions.h"
#include "platform/gtk_web_view.h"
#include "reliability/gtk_window_ops.h"
#include "telemetry/otel.h"

namespace velmoria::studio {
namespace {

bool iconified(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

std::string no_window(std::string_view label) { return fmt::format("no window labelled {} is open", label); }

}  // namespace

StudioShell::StudioShell(std::shared_ptr<const ApplicationContext> context, std::vector<ShellPlugin> plugins,
                         ShellHooks hooks, std::chrono::steady_clock::time_point started)
    : context_(std::move(context)), hooks_(std::move(hooks)), started_(started) {
  // The bridge comes first, then each plugin's scripts in registration order.
  page_scripts_.emplace_back(bridge_script());
  for (auto& plugin : plugins)
    for (auto& script : plugin.page_start_scripts) page_scripts_.push_back(std::move(script));
}

StudioShell::~StudioShell() {
  if (web_context_) g_object_unref(web_context_);
}

int StudioShell::run(int argc, char** argv) {
  app_ = gtk_application_new(context_->bundle_identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown), this);

  // Registering decides whether this process is the running instance (and then starts it up) or a
  // second launch, which hands its arguments over in g_application_run and ends with status 0.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    log_line("[single-instance] cannot reach the session bus ({}); this start runs on its own",
             error ? error->message : "no reason given");
    g_clear_error(&error);
    g_application_set_flags(G_APPLICATION(app_), GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                                   G_APPLICATION_NON_UNIQUE));
  }
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  g_object_unref(app_);
  app_ = nullptr;
  if (restart_) {
    // The old instance has let go of its name, so the new one becomes the running instance.
    char* self = g_file_read_link("/proc/self/exe", nullptr);
    char* child_argv[] = {self, nullptr};
    GError* spawn_error = nullptr;
    if (!self || !g_spawn_async(nullptr, child_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &spawn_error))
      log_line("[process] restart failed: {}", spawn_error ? spawn_error->message : "the program's path is unknown");
    g_clear_error(&spawn_error);
    g_free(self);
  }
  return exit_code_.value_or(status);
}

void StudioShell::on_startup(GApplication*, gpointer self) { static_cast<StudioShell*>(self)->startup(); }

int StudioShell::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  return static_cast<StudioShell*>(self)->command_line(command_line);
}

void StudioShell::on_shutdown(GApplication*, gpointer self) {
  auto* shell = static_cast<StudioShell*>(self);
  on_display_end(nullptr);
  // As the driver's clean end does: the background binding stops before the exit's clean-ups.
  lazy::stop_binding_ahead();
  if (shell->run_events_) shell->run_events_->on_exit();
  shell->events_->set_views(nullptr);
  if (shell->backend_) stop_within_network_grace([shell] { shell->backend_->shutdown(); }, kExitNetworkGrace);
}

void StudioShell::startup() {
  // The last window closing asks the shell to exit without a code; that request is refused, so
  // the application keeps running until it is asked to exit with one.
  g_application_hold(G_APPLICATION(app_));

  BackendOptions options;
  options.context = context_;
  options.register_window_plugins = [this](AppHandle& app) {
    app.manage<ProcessControl>(std::shared_ptr<ProcessControl>(this, [](ProcessControl*) {}));
    app.manage<Dialogs>(dialogs_);
    app.manage<Notifier>(std::make_shared<gtk::GtkNotifier>(G_APPLICATION(app_)));
    // The watchdogs' reach into the window: the heartbeat's event loop and the web views.
    app.manage<reliability::MainLoop>(reliability::gtk_main_loop());
    app.manage<reliability::WebviewWindows>(reliability::gtk_webview_windows(
        [this](std::string_view label) { return view(label); }, [this] { return labels(); }));
  };
  backend_ = std::make_unique<Backend>(Context::process(), events_, std::move(options));

  gtk::WebContextSetup web;
  web.scheme = context_->asset_scheme;
  web.host = "app";
  web.resolver = [context = context_](const std::string& path) -> Expected<gtk::SchemeAnswer, std::string> {
    auto served = TRY(serve_asset(*context, path));
    gtk::SchemeAnswer answer{std::move(served.body), std::string(served.content_type), {}};
    if (served.content_security_policy)
      answer.headers.emplace_back("Content-Security-Policy", std::move(*served.content_security_policy));
    return answer;
  };
  web.data_folder = backend_->setup().app_data / "webview";
  web.cache_folder = Context::process().cache_home() / context_->bundle_identifier / "webview";
  web_context_ = gtk::create_web_context(std::move(web));
  gtk::handle_downloads(web_context_, {context_->asset_origin, [dialogs = dialogs_](gtk::DownloadNotice notice) {
                                         (void)dialogs->message(std::move(notice.title), std::move(notice.text),
                                                                notice.saved ? Dialogs::Level::info : Dialogs::Level::warning,
                                                                [] {});
                                       }});

  // The window's own words (a chooser's title) speak the language its pages show.
  dialogs_->speak_as([this] {
    for (const auto& [label, window] : windows_)
      if (auto spanish = gtk::page_speaks_spanish(window.view)) return *spanish;
    return false;
  });
  // Every dialog of the window's (a notice, a question, a chooser) stays over the window in front.
  dialogs_->belong_to([this]() -> GtkWindow* {
    for (const auto& [label, window] : windows_)
      if (gtk_window_is_active(window.window)) return window.window;
    return windows_.empty() ? nullptr : windows_.begin()->second.window;
  });
  events_->set_views([this] {
    std::vector<WebKitWebView*> views;
    for (const auto& [label, window] : windows_) views.push_back(window.view);
    return views;
  });
  const auto* lent = backend_->app().state<RunEventServices>();
  run_events_ = std::make_unique<RunEvents>(*this, context_->windows, lent ? lent->exit : ExitProbes{},
                                            lent && lent->modal_notices ? *lent->modal_notices : modal_notice_count());
  on_display_end([this] {
    if (run_events_) run_events_->on_exit();
  });

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                     static_cast<StudioShell*>(self)->quit_asking_pages();
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app_, "app.quit", quit_keys);
  for (int signal_number : {SIGTERM, SIGINT}) {
    g_unix_signal_add(signal_number, +[](gpointer self) -> gboolean {
      static_cast<StudioShell*>(self)->exit(0);
      return G_SOURCE_REMOVE;
    }, this);
  }

  gtk::follow_desktop_color_scheme();
  gtk_window_set_default_icon_name(context_->bundle_identifier.c_str());
  for (const auto& config : context_->windows)
    if (auto created = create(config); !created) log_line("[window] could not open the {} window: {}", config.label, created.error());
}

int StudioShell::command_line(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  bool forwarded = g_application_command_line_get_is_remote(command_line);
  bool links = !DeepLinkPlugin::links_among(args).empty();
  // A second launch without links is the member asking for the application again; one with links
  // is mostly the browser handing a sign-in back, and the member is looking at the browser: the
  // window comes in front of it either way, before the link is routed.
  if (forwarded) bring_forward(command_line, links);
  // Links of our schemes go to the router; every other argument is discarded.
  if (links) backend_->open_links(args);
  return 0;
}

void StudioShell::bring_forward(GApplicationCommandLine* command_line, bool even_if_visible) {
  GVariant* data = g_application_command_line_get_platform_data(command_line);
  auto [startup_id, time] = launch_activation(data);
  if (data) g_variant_unref(data);
  if (even_if_visible) log_line("[deep-link] bringing the window forward for a handed-over link (activation time {})", time);
  activation_ = Activation{std::move(startup_id), time};
  run_events_->on_reopen(even_if_visible ? false : has_visible_windows());
  activation_.reset();
}

std::pair<std::string, guint32> launch_activation(GVariant* platform_data) {
  std::string id;
  if (platform_data && g_variant_is_of_type(platform_data, G_VARIANT_TYPE_VARDICT)) {
    const char* text = nullptr;
    if (g_variant_lookup(platform_data, "desktop-startup-id", "&s", &text) ||
        g_variant_lookup(platform_data, "activation-token", "&s", &text))
      id = text;
  }
  guint32 time = GDK_CURRENT_TIME;
  if (auto at = id.rfind("_TIME"); at != std::string::npos) {
    const char* first = id.data() + at + 5;
    const char* last = id.data() + id.size();
    guint32 parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed);
    if (error == std::errc() && end != first) time = parsed;
  }
  return {std::move(id), time};
}

std::optional<StudioShell::Window> StudioShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

bool StudioShell::has(std::string_view label) const { return windows_.contains(label); }

std::vector<std::string> StudioShell::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, window] : windows_) out.push_back(label);
  return out;
}

Expected<void, std::string> StudioShell::show(std::string_view label) {
  auto window = find(label);
  if (!window) return std::unexpected(no_window(label));
  gtk_widget_show(GTK_WIDGET(window->window));
  return {};
}

Expected<void, std::string> StudioShell::unminimize(std::string_view label) {
  auto window = find(label);
  if (!window) return std::unexpected(no_window(label));
  gtk_window_deiconify(window->window);
  return {};
}

Expected<void, std::string> StudioShell::focus(std::string_view label) {
  auto window = find(label);
  if (!window) return std::unexpected(no_window(label));
  if (!activation_) {
    gtk_window_present(window->window);
    return {};
  }
  // A forwarded launch: the window manager lets the window take focus for the launcher's action.
  if (!activation_->startup_id.empty()) gtk_window_set_startup_id(window->window, activation_->startup_id.c_str());
  gtk_window_present_with_time(window->window, activation_->time);
  return {};
}

Expected<bool, std::string> StudioShell::is_visible(std::string_view label) {
  auto window = find(label);
  if (!window) return std::unexpected(no_window(label));
  return gtk_widget_get_visible(GTK_WIDGET(window->window)) && !iconified(window->window);
}

bool StudioShell::has_visible_windows() const {
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) {
    return gtk_widget_get_visible(GTK_WIDGET(entry.second.window)) && !iconified(entry.second.window);
  });
}

WebKitWebView* StudioShell::view(std::string_view label) const {
  auto window = find(label);
  return window ? window->view : nullptr;
}

Expected<void, std::string> StudioShell::create(const WindowConfig& config) {
  if (has(config.label)) return std::unexpected(fmt::format("a window labelled {} is already open", config.label));
  if (!gdk_display_get_default()) return std::unexpected(std::string("no display is open"));
  GtkWidget* window = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The language the page names is kept for the toolkit's own words at the next start.
  auto keep_language = [this](bool spanish) {
    if (backend_)
      backend_->pools().blocking.post([spanish] {
        if (auto file = toolkit_language_file(Context::process())) keep_toolkit_language(*file, spanish);
      });
  };
  WebKitWebView* view = gtk::create_web_view(
      web_context_, {context_->asset_origin, page_scripts_,
                     [this, label = config.label](std::string url) { open_outside(label, std::move(url)); },
                     std::move(keep_language)});
  gtk::attach_bridge(view, {&backend_->dispatcher(), config.label, context_->asset_origin,
                            [this, view] { first_paint(view); }});
  gtk::answer_page_questions(view);
  gtk::hear_unsaved_state(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // The close button asks the page first (its "leave page?" question); the window goes once the
  // page lets it go.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* self, GdkEvent*, gpointer asked) -> gboolean {
                     gtk::close_asking_page(WEBKIT_WEB_VIEW(asked), [self] { gtk_widget_destroy(self); });
                     return TRUE;
                   }),
                   view);
  // Closing a window forgets it; the application itself keeps running.
  struct Closing {
    StudioShell* shell;
    std::string label;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* closing = static_cast<Closing*>(data);
        closing->shell->windows_.erase(closing->label);
      }),
      new Closing{this, config.label}, [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); },
      GConnectFlags(0));
  windows_[config.label] = Window{GTK_WINDOW(window), view};

  webkit_web_view_load_uri(view, (context_->asset_origin + config.path).c_str());
  gtk_widget_show_all(window);
  return {};
}

Expected<void, std::string> StudioShell::raise_notice(std::string title, std::string message,
                                                      std::function<void()> dismissed) {
  return dialogs_->message(std::move(title), std::move(message), Dialogs::Level::warning, std::move(dismissed));
}

void StudioShell::exit(int code) {
  gtk::on_main_thread([this, code] {
    exit_code_ = code;
    if (app_) g_application_quit(G_APPLICATION(app_));
  });
}

void StudioShell::quit_asking_pages() {
  if (windows_.empty()) return exit(0);
  // Every page is asked, each in front so that its question shows; the application ends once all
  // have let go, and not when the member stays on one.
  auto asking = std::make_shared<std::size_t>(windows_.size());
  for (const auto& [label, window] : windows_) {
    gtk_window_present(window.window);
    gtk::close_asking_page(window.view, [this, asking] {
      if (--*asking == 0) exit(0);
    });
  }
}

void StudioShell::open_outside(const std::string& label, std::string url) {
  // Through the command the page itself uses for outside links: the same check, the same opener.
  Invocation invocation;
  invocation.name = "open_external_url";
  invocation.payload = Json{{"url", std::move(url)}};
  invocation.window = CallingWindow{label, true};
  invocation.reply = [](Reply reply) {
    if (!reply.ok) log_line("[window] an outside address was not opened: {}", reply.json);
  };
  if (!backend_->dispatcher().dispatch(std::move(invocation))) log_line("[window] no command opens outside addresses");
}

void StudioShell::restart() {
  gtk::on_main_thread([this] {
    restart_ = true;
    exit(0);
  });
}

void StudioShell::first_paint(WebKitWebView* view) {
  if (painted_) return;
  painted_ = true;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  log_line("[window] first paint reported {} ms after start", elapsed.count());
  // Most of what start-up allocated is free again by now: hand the free pages of every malloc arena
  // back once, off this thread (the trim holds each arena's lock while it walks it).
  if (backend_) backend_->pools().blocking.post([] { malloc_trim(0); });
  if (hooks_.first_paint) hooks_.first_paint(*this, view);
}

int run_studio(int argc, char** argv, ShellHooks hooks) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args(argv, argv + argc);
  auto mode = choose_mode(args);
  if (mode.rollback_sentinel) return run_rollback_sentinel(mode.arm_id);
  // Before any thread and before the toolkit reads its catalogs.
  speak_kept_toolkit_language(Context::process());

  // Keychain prompts off and telemetry set up come first, before anything could reach either; the
  // setup hook's later calls then find both done.
  auth::init_keystore();
  telemetry::otel::init_otel(Context::process());
  auto plugins = shell_plugins(Context::process());
  auto context = std::make_shared<const ApplicationContext>(
      build_context_on_own_thread(embedded_interface(), ContextSettings::of_this_build()));
  StudioShell shell(std::move(context), std::move(plugins), std::move(hooks), started);
  return shell.run(argc, argv);
}

}  // namespace velmoria::studio
