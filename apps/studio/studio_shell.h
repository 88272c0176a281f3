// velmoria-studio's shell: a GtkApplication that is the only running instance of its identifier,
// one window labelled "main" showing the embedded interface, the back end behind the script
// bridge, and the run events (the last window closing does not end the process; a second launch
// brings the window back or hands its links to the router).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/backend.h"
#include "app/entry.h"
#include "app/run_events.h"
#include "platform/gtk_bridge.h"
#include "platform/gtk_dialogs.h"
#include "platform/process_control.h"

namespace velmoria::studio {

class StudioShell;

// Points where a test harness observes the running shell; empty in the application.
struct ShellHooks {
  // The page of a window reported its first paint (once per process).
  std::function<void(StudioShell&, WebKitWebView*)> first_paint;
};

class StudioShell final : public WindowHost, public ProcessControl {
 public:
  StudioShell(std::shared_ptr<const ApplicationContext> context, std::vector<ShellPlugin> plugins, ShellHooks hooks,
              std::chrono::steady_clock::time_point started);
  ~StudioShell() override;

  // Runs the application on this (the main) thread and answers the process's exit status.
  int run(int argc, char** argv);

  // WindowHost
  bool has(std::string_view label) const override;
  std::vector<std::string> labels() const override;
  Expected<void, std::string> show(std::string_view label) override;
  Expected<void, std::string> unminimize(std::string_view label) override;
  Expected<void, std::string> focus(std::string_view label) override;
  Expected<bool, std::string> is_visible(std::string_view label) override;
  Expected<void, std::string> create(const WindowConfig& config) override;
  Expected<void, std::string> raise_notice(std::string title, std::string message,
                                           std::function<void()> dismissed) override;

  // ProcessControl
  void exit(int code) override;
  void restart() override;

  Backend& backend() { return *backend_; }
  WebKitWebView* view(std::string_view label) const;
  bool has_visible_windows() const;

 private:
  struct Window {
    GtkWindow* window;
    WebKitWebView* view;
  };
  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);

  // The user action a forwarded launch came from: the launcher's startup-notification id (or
  // activation token) and the time of that action, for the window manager's focus rules.
  struct Activation {
    std::string startup_id;
    guint32 time = GDK_CURRENT_TIME;
  };

  void startup();
  int command_line(GApplicationCommandLine* command_line);
  // Brings the main window forward through the reopen steps with the launch's activation; with
  // `even_if_visible` also when a window shows (a link came back from the browser in front).
  void bring_forward(GApplicationCommandLine* command_line, bool even_if_visible);
  void first_paint(WebKitWebView* view);
  // The quit shortcut: every page's "leave page?" question first, then the application ends.
  void quit_asking_pages();
  // An address of another origin the window's page asked for, to the member's browser.
  void open_outside(const std::string& label, std::string url);
  std::optional<Window> find(std::string_view label) const;

  std::shared_ptr<const ApplicationContext> context_;
  std::vector<std::string> page_scripts_;
  ShellHooks hooks_;
  std::chrono::steady_clock::time_point started_;
  GtkApplication* app_ = nullptr;
  std::shared_ptr<gtk::WebViewEventSink> events_ = std::make_shared<gtk::WebViewEventSink>();
  std::shared_ptr<gtk::GtkDialogs> dialogs_ = std::make_shared<gtk::GtkDialogs>();
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<RunEvents> run_events_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<Activation> activation_;  // while a forwarded launch is being handled
  bool painted_ = false;
  bool restart_ = false;
  std::optional<int> exit_code_;
};

// The activation a launch's platform data carries ("desktop-startup-id", else "activation-token");
// the time is the id's "_TIME<n>" end, GDK_CURRENT_TIME when it has none. Null data: no id.
std::pair<std::string, guint32> launch_activation(GVariant* platform_data);

// The normal start: plugins, context on its own thread, the application, its event loop.
int run_studio(int argc, char** argv, ShellHooks hooks = {});

}  // namespace velmoria::studio
