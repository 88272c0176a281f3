/*
 * Runs window work on GLib's default main context on behalf of other threads. on_main() hands a
 * task over and returns without a result; ask_main() builds on it and waits for an answer through
 * a shared slot; with_view() adds the lookup of a web view by its label. Methods that take a label
 * go through with_view(), so a missing window, a failed action and a main thread that does not
 * answer all come back as an error string. The main loop must be running for tasks from other
 * threads to be carried out.
 */
#include "reliability/gtk_window_ops.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace velmoria::reliability {
namespace {

constexpr auto kMainThreadAnswer = std::chrono::seconds(2);

// Returning G_SOURCE_REMOVE makes the task run once; GLib then calls drop_task() to free it.
gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The function is moved to the heap because it may run after this call has returned. When the
// calling thread already owns the main context, GLib runs it at once, so ask_main() on the main
// thread does not wait for itself.
void on_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_task, new std::function<void()>(std::move(work)), &drop_task);
}

// Runs `work` on the main thread and waits for its answer, at most two seconds.
template <class T>
Expected<T, std::string> ask_main(std::function<Expected<T, std::string>()> work) {
  // Held jointly by the caller and the task. After a timeout the caller leaves, yet the task may
  // still run and write its answer, so the slot must outlive the wait.
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Expected<T, std::string>> answer;
  };
  auto slot = std::make_shared<Slot>();
  on_main([slot, work = std::move(work)] {
    // The work runs before the lock is taken. Were the mutex held during it, wait_for() could not
    // take it back to return at the time limit.
    auto answer = work();
    std::lock_guard lock(slot->mutex);
    // Built in place, as everywhere an optional holds an Expected: see the grounding channel.
    slot->answer.emplace(std::move(answer));
    slot->done.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  // The condition covers an answer that came before the wait began, as well as spurious wake-ups.
  // A timeout does not cancel the task: the action may still happen later.
  if (!slot->done.wait_for(lock, kMainThreadAnswer, [&] { return slot->answer.has_value(); }))
    return std::unexpected(std::string("the window's event loop did not answer within 2 s"));
  return std::move(*slot->answer);
}

// Remembers how deeply the main loop was nested when the last posted task ran. mode() reads that
// number without visiting the main thread, so it answers even while that thread is blocked; before
// any task has run, it has nothing to report.
class GtkMainLoop final : public MainLoop {
 public:
  Expected<void, std::string> post(std::function<void()> task) override {
    on_main([this, task = std::move(task)] {
      // Stored before the task runs, so the depth is already up to date if the task itself blocks.
      // A depth of 2 is reported as "nested:2".
      depth_.store(g_main_depth());
      task();
    });
    // Success means the task was handed over, not that it has run.
    return {};
  }
  std::optional<std::string> mode() override {
    int depth = depth_.load();
    if (depth <= 0) return std::nullopt;
    if (depth == 1) return std::string("default");
    return "nested:" + std::to_string(depth);
  }

 private:
  std::atomic<int> depth_{0};
};

class GtkWebviewWindows final : public WebviewWindows {
 public:
  GtkWebviewWindows(std::function<WebKitWebView*(std::string_view)> view_of, std::function<std::vector<std::string>()> labels)
      : view_of_(std::move(view_of)), labels_(std::move(labels)) {}

  std::vector<std::string> labels() override {
    auto labels = ask_main<std::vector<std::string>>([this]() -> Expected<std::vector<std::string>, std::string> { return labels_(); });
    // A main thread that does not answer gives an empty list, just as when no window is open.
    return labels ? *labels : std::vector<std::string>{};
  }

  Expected<void, std::string> clear_state(std::string_view label) override {
    return with_view(label, [](WebKitWebView* view) -> Expected<void, std::string> {
      WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
      if (!manager) return std::unexpected(std::string("the web view has no website data manager"));
      // A time span of 0 covers data of any age. The clearing goes on in the background with no
      // callback, so success means it was started.
      webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
      return {};
    });
  }

  Expected<void, std::string> reload(std::string_view label) override {
    return with_view(label, [](WebKitWebView* view) -> Expected<void, std::string> {
      webkit_web_view_reload(view);
      return {};
    });
  }

  // Success means the script was started; `done` gets its result later, on the main thread, as
  // JSON text. If the view is not found, `done` is not called.
  Expected<void, std::string> evaluate(std::string_view label, std::string script,
                                       std::function<void(std::string)> done) override {
    return with_view(label, [script = std::move(script), done = std::move(done)](WebKitWebView* view) mutable
                                -> Expected<void, std::string> {
      auto* callback = new std::function<void(std::string)>(std::move(done));
      webkit_web_view_evaluate_javascript(
          view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap copy made above, so it is freed once the answer has been
            // delivered.
            std::unique_ptr<std::function<void(std::string)>> answer(static_cast<std::function<void(std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Stays "null" when the script fails or its value has no JSON form, so `done` is
            // called in those cases too.
            std::string json = "null";
            if (value) {
              if (char* text = jsc_value_to_json(value, 0)) {
                json = text;
                g_free(text);
              }
              g_object_unref(value);
            }
            g_clear_error(&error);
            (*answer)(json);
          },
          callback);
      return {};
    });
  }

  Expected<void, std::string> on_destroyed(std::string_view label, std::function<void()> destroyed) override {
    return with_view(label, [destroyed = std::move(destroyed)](WebKitWebView* view) mutable -> Expected<void, std::string> {
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // The handler owns a heap copy of `destroyed`; GLib calls the second function to delete it
      // when the handler goes away.
      g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                              (*static_cast<std::function<void()>*>(data))();
                            }),
                            new std::function<void()>(std::move(destroyed)),
                            [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                            GConnectFlags(0));
      return {};
    });
  }

  Expected<void, std::string> close(std::string_view label) override {
    return with_view(label, [](WebKitWebView* view) -> Expected<void, std::string> {
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // The topmost widget need not be a window: a view that was never placed in one is its own
      // top level.
      if (!GTK_IS_WINDOW(window)) return std::unexpected(std::string("the web view is not in a window"));
      // Asks for closing as the title bar's button does, so a delete-event handler may still
      // refuse it.
      gtk_window_close(GTK_WINDOW(window));
      return {};
    });
  }

 private:
  // The label is copied because the task may outlive the caller's text after a timeout.
  // std::monostate fills the place of the value, since the outcome carries none.
  Expected<void, std::string> with_view(std::string_view label, std::function<Expected<void, std::string>(WebKitWebView*)> act) {
    auto answered = ask_main<std::monostate>(
        [this, label = std::string(label), act = std::move(act)]() -> Expected<std::monostate, std::string> {
          WebKitWebView* view = view_of_(label);
          if (!view) return std::unexpected("no window labelled " + label + " is open");
          auto done = act(view);
          if (!done) return std::unexpected(done.error());
          return std::monostate{};
        });
    if (!answered) return std::unexpected(answered.error());
    return {};
  }

  std::function<WebKitWebView*(std::string_view)> view_of_;
  std::function<std::vector<std::string>()> labels_;
};

}  // namespace

std::shared_ptr<MainLoop> gtk_main_loop() { return std::make_shared<GtkMainLoop>(); }

std::shared_ptr<WebviewWindows> gtk_webview_windows(std::function<WebKitWebView*(std::string_view)> view_of,
                                                    std::function<std::vector<std::string>()> labels) {
  return std::make_shared<GtkWebviewWindows>(std::move(view_of), std::move(labels));
}

}  // namespace velmoria::reliability
