#include "platform/gtk_downloads.h"

#include <memory>

#include <glib/gstdio.h>

#include <fmt/format.h>

#include "core/downloads/data_name.h"
#include "core/downloads/downloads_folder.h"
#include "core/log.h"
#include "platform/download_file.h"
#include "platform/gtk_web_view.h"

namespace velmoria::gtk {
namespace {

struct Texts {
  const char* title;
  const char* saved;    // {} is the file's name
  const char* failed;   // {} is the file's name
  const char* refused;
};

constexpr Texts kEnglish{
    "Save a copy",
    "Saved to your Downloads folder as {}.",
    "Velmoria could not save {} in your Downloads folder. Check that the folder exists and has room, then save "
    "the copy again.",
    "Velmoria saves only the copies its own pages make. Open the address in your browser to download it there.",
};
constexpr Texts kSpanish{
    "Guardar una copia",
    "Se guardó en tu carpeta de Descargas como {}.",
    "Velmoria no pudo guardar {} en tu carpeta de Descargas. Comprueba que la carpeta existe y tiene espacio, y "
    "vuelve a guardar la copia.",
    "Velmoria solo guarda las copias que hacen sus propias páginas. Abre la dirección en tu navegador para "
    "descargarla allí.",
};

enum class Outcome { saved, failed, refused };

// One download on its way: what the member is told at its end.
struct Pending {
  const DownloadSetup* setup;
  std::string name;  // the file's name in the folder, once it has one
  std::string file;  // the file made for it, removed again when the download fails
  bool told = false;
};

void tell(WebKitDownload* download, const DownloadSetup& setup, Outcome outcome, std::string name) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto notify = [&setup, outcome, name = std::move(name)](bool spanish) {
    const Texts& texts = spanish ? kSpanish : kEnglish;
    const char* text = outcome == Outcome::saved ? texts.saved : outcome == Outcome::failed ? texts.failed : texts.refused;
    setup.tell(DownloadNotice{texts.title, fmt::format(fmt::runtime(text), name), outcome == Outcome::saved});
  };
  if (!view) return notify(false);
  read_page_language(view, std::move(notify));
}

Pending* pending_of(WebKitDownload* download) {
  return static_cast<Pending*>(g_object_get_data(G_OBJECT(download), "velmoria-download"));
}

// The folder and the file are the disk's: made on a worker, the destination set back on the main
// thread, where WebKit then writes the copy into the file made for it.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  struct Job {
    std::string name;
    Expected<std::filesystem::path, std::string> made = std::unexpected(std::string());
  };
  GTask* task = g_task_new(download, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                             auto* decided = WEBKIT_DOWNLOAD(source);
                             auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                             Pending* pending = pending_of(decided);
                             if (!job->made) {
                               log_line("[download] no file for {}: {}", job->name, job->made.error());
                               pending->name = job->name;
                               webkit_download_cancel(decided);
                               return;
                             }
                             pending->name = job->made->filename().string();
                             pending->file = job->made->string();
                             // The empty file is this download's own: it is the one written over.
                             webkit_download_set_allow_overwrite(decided, TRUE);
                             webkit_download_set_destination(decided, pending->file.c_str());
                           },
                           nullptr);
  // A data: address has no file name of its own: the engine's guess at one is a piece of the content.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  g_task_set_task_data(task, new Job{download_name(data_download_name(uri ? uri : "", suggested ? suggested : ""))},
                       [](gpointer d) { delete static_cast<Job*>(d); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->made = create_download_file(downloads_folder(Context::process()), job->name);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Pending* pending = pending_of(download);
  if (pending->told) return;
  pending->told = true;
  log_line("[download] {} was not saved: {}", pending->name, error ? error->message : "no reason given");
  if (!pending->file.empty()) g_unlink(pending->file.c_str());
  tell(download, *pending->setup, Outcome::failed, pending->name.empty() ? "the copy" : pending->name);
}

void on_finished(WebKitDownload* download, gpointer) {
  Pending* pending = pending_of(download);
  if (pending->told) return;  // "failed" came first
  pending->told = true;
  log_line("[download] saved {}", pending->file);
  tell(download, *pending->setup, Outcome::saved, pending->name);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* setup = static_cast<DownloadSetup*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!is_page_made(uri, setup->origin)) {
    // An outside address, or one of ours the page did not make: never fetched behind the member's back.
    log_line("[download] refused a download that is not the page's own copy");
    webkit_download_cancel(download);
    tell(download, *setup, Outcome::refused, "");
    return;
  }
  g_object_set_data_full(G_OBJECT(download), "velmoria-download", new Pending{setup, {}, {}, false},
                         [](gpointer d) { delete static_cast<Pending*>(d); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, DownloadSetup setup) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), new DownloadSetup(std::move(setup)),
                        [](gpointer d, GClosure*) { delete static_cast<DownloadSetup*>(d); }, GConnectFlags(0));
}

}  // namespace velmoria::gtk
