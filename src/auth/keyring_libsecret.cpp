/*
 * Reads, writes and deletes keyring items through libsecret, whose functions are called through a
 * table of pointers. Each operation first connects, which loads the table, registers a
 * SecretService subclass that answers prompts with an error, and opens a session. Reading and
 * writing then go through the default collection, while erasing searches the whole service.
 * Failures travel as GError and are turned into BackendError in one place, where a lost service
 * also drops the cached connection so that the next call opens a new one. The table pointer and
 * the connection are shared between threads under one mutex, which is not held during item calls.
 */
#include "auth/keyring_libsecret.h"

#include <mutex>

#include <fmt/format.h>

#include "platform/glib_stack.h"

namespace velmoria::auth {
namespace {

// Text of the GError only: map_error goes by domain and code, so callers see NeedsUnlock and not
// this sentence.
constexpr const char* kRefusal = "unlocking the keyring would need a prompt, which this process refuses";

}  // namespace
}  // namespace velmoria::auth

// A Secret Service client whose prompt handlers refuse: any operation that would need the member to
// unlock something fails with "is locked" instead of showing a dialog. Registered by hand rather
// than with G_DEFINE_TYPE, whose code calls GObject directly.
extern "C" {

// The parent must stay the first member, because GObject treats a pointer to this struct as a
// pointer to SecretService. No fields are added, so the instance initialiser has nothing to do.
typedef struct {
  SecretService parent;
} VelmoriaNoPromptService;

typedef struct {
  SecretServiceClass parent_class;
} VelmoriaNoPromptServiceClass;

// The table the type was registered with; its handlers run only on a service of that type.
static const velmoria::platform::GLibStack* velmoria_no_prompt_stack = nullptr;

// Follows the GLib convention for a failed call: null is returned and the error is set. The locked
// code is what map_error later turns into NeedsUnlock.
static GVariant* velmoria_refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                                             GError** error) {
  const auto& g = *velmoria_no_prompt_stack;
  g.set_error_literal(error, g.secret_error_get_quark(), SECRET_ERROR_IS_LOCKED, velmoria::auth::kRefusal);
  return nullptr;
}

static void velmoria_refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                                         GAsyncReadyCallback callback, gpointer user_data) {
  const auto& g = *velmoria_no_prompt_stack;
  // The task takes ownership of this error, so it must not be freed here. The callback later
  // receives the task as its result and hands it to the finish handler.
  GError* refusal = g.error_new_literal(g.secret_error_get_quark(), SECRET_ERROR_IS_LOCKED, velmoria::auth::kRefusal);
  g.task_report_error(self, callback, user_data, reinterpret_cast<gpointer>(&velmoria_refuse_prompt_async), refusal);
}

static GVariant* velmoria_refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  // The result is the task made by the handler above.
  auto* task = reinterpret_cast<GTask*>(result);
  return static_cast<GVariant*>(velmoria_no_prompt_stack->task_propagate_pointer(task, error));
}

// All three handlers are replaced together: an inherited synchronous or asynchronous one would
// still show a dialog, and the finish handler must understand the GTask that the asynchronous one
// produces.
static void velmoria_no_prompt_service_class_init(gpointer klass, gpointer) {
  auto* service = static_cast<SecretServiceClass*>(klass);
  service->prompt_sync = velmoria_refuse_prompt_sync;
  service->prompt_async = velmoria_refuse_prompt_async;
  service->prompt_finish = velmoria_refuse_prompt_finish;
}

static void velmoria_no_prompt_service_init(GTypeInstance*, gpointer) {}

}  // extern "C"

namespace velmoria::auth {
namespace {

using platform::GLibStack;

// The client's type, registered once per process (whichever thread comes first); G_TYPE_INVALID
// when GObject would not have it.
GType no_prompt_service_type(const GLibStack& g) {
  static GType type = G_TYPE_INVALID;
  static std::once_flag once;
  std::call_once(once, [&g] {
    // Set before registration because the handlers are given no pointer to the table. The first
    // caller's table stays in use for the rest of the process, so it must never be destroyed.
    velmoria_no_prompt_stack = &g;
    type = g.type_register_static_simple(g.secret_service_get_type(), "VelmoriaNoPromptService",
                                         sizeof(VelmoriaNoPromptServiceClass), velmoria_no_prompt_service_class_init,
                                         sizeof(VelmoriaNoPromptService), velmoria_no_prompt_service_init,
                                         static_cast<GTypeFlags>(0));
  });
  return type;
}

// Stops the process when the client cannot be had: a plain client would raise prompts.
GType ensure_no_prompt_service(const GLibStack& g) {
  GType type = no_prompt_service_type(g);
  if (type == G_TYPE_INVALID || !g.type_is_a(type, g.secret_service_get_type()))
    fatal("cannot safely start while automatic keyring prompts are enabled");
  return type;
}

// Owners of what the libraries hand out, freed through the table they came from.
struct ErrorFree {
  const GLibStack* g;
  void operator()(GError* e) const { g->error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  const GLibStack* g;
  void operator()(gpointer object) const { g->object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

// Drops the reference on each item as well as the list nodes, so an item pointer taken from the
// list is valid only while its ItemList lives. GLib represents an empty list as null, hence a null
// ItemList means no match.
struct ListFree {
  const GLibStack* g;
  void operator()(GList* list) const { g->list_free_full(list, g->object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

struct HashUnref {
  const GLibStack* g;
  void operator()(GHashTable* table) const { g->hash_table_unref(table); }
};

// A SecretValue is reference-counted but is not a GObject, so object_unref must not be used on it.
struct ValueUnref {
  const GLibStack* g;
  void operator()(SecretValue* value) const { g->secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

const SecretSchema* item_schema() {
  // Matching on attributes only, so the items can be found (and cleared) with secret-tool too.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmoria.studio.Secret";
    // Without this flag libsecret would also match on the schema name and miss items stored under
    // another one.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The attribute table borrows the two texts; they must outlive it.
std::unique_ptr<GHashTable, HashUnref> attributes(const GLibStack& g, const std::string& service,
                                                  const std::string& account) {
  // Created without destroy functions, so the table frees neither keys nor values, which are
  // literals and the callers' strings.
  GHashTable* table = g.hash_table_new(g.str_hash, g.str_equal);
  g.hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g.hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return std::unique_ptr<GHashTable, HashUnref>(table, HashUnref{&g});
}

// Tests run from the most specific source to the least: libsecret's own codes, then the name sent
// by the remote side, then local D-Bus codes, then a closed connection. What matches none of them
// becomes Other, named by domain and code: an I/O timeout reads "g-io-error-quark:24". The error
// must not be null.
BackendError map_error(const GLibStack& g, const GError* e) {
  if (e->domain == g.secret_error_get_quark()) {
    switch (e->code) {
      case SECRET_ERROR_IS_LOCKED: return BackendError::of(BackendCode::NeedsUnlock);
      case SECRET_ERROR_NO_SUCH_OBJECT: return BackendError::of(BackendCode::ItemNotFound);
      case SECRET_ERROR_ALREADY_EXISTS: return BackendError::of(BackendCode::DuplicateItem);
      default: break;
    }
  }
  if (g.dbus_error_is_remote_error(e)) {
    ErrorPtr copy(g.error_copy(e), ErrorFree{&g});
    char* remote = g.dbus_error_get_remote_error(copy.get());
    std::string name = remote ? remote : "";
    // The caller owns the returned name, so it is released once copied; freeing null is allowed.
    g.free(remote);
    if (name == "org.freedesktop.Secret.Error.IsLocked") return BackendError::of(BackendCode::NeedsUnlock);
    if (name == "org.freedesktop.Secret.Error.NoSuchObject") return BackendError::of(BackendCode::ItemNotFound);
    if (name == "org.freedesktop.DBus.Error.AccessDenied") return BackendError::of(BackendCode::AccessDenied);
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
      return BackendError::of(BackendCode::NoService);
    // Returning here means the D-Bus code switch below is not reached for a remote error that has
    // a name. The name alone is kept, without the message.
    if (!name.empty()) return BackendError{BackendCode::Other, name};
  }
  if (e->domain == g.dbus_error_quark()) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
        return BackendError::of(BackendCode::NoService);
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return BackendError::of(BackendCode::AccessDenied);
      default: break;
    }
  }
  // A connection closed underneath counts as a missing service, which makes fail drop it.
  if (e->domain == g.io_error_quark() && e->code == G_IO_ERROR_CLOSED) return BackendError::of(BackendCode::NoService);
  return BackendError{BackendCode::Other, fmt::format("{}:{}", g.quark_to_string(e->domain), e->code)};
}

}  // namespace

void init_keystore() {
  static std::once_flag once;
  // This guards only the start-up check. A store's first call may already have registered the
  // type, which has its own once flag.
  std::call_once(once, [] {
    // Without the libraries there is no keyring to prompt from: every call answers NoService.
    if (const auto& stack = platform::glib_stack()) ensure_no_prompt_service(*stack);
  });
}

struct LibsecretStore::Impl {
  explicit Impl(platform::GLibStackSource source) : source(source) {}

  platform::GLibStackSource source;
  // Guards `g` and `service`. It is not recursive, so connect calls library before locking, and
  // fail must not be called with it held.
  std::mutex mutex;
  // Set once and never cleared, so after a successful connect the operations read it without the
  // lock. A failed load leaves it null, and the next call asks the source again.
  const GLibStack* g = nullptr;
  Ref<SecretService> service;

  // The table, loaded on the first call rather than when the store is made (the driver makes one
  // at every start); NoService when the libraries could not be loaded, as when no keyring answers,
  // with the sentence that says which library and how to mend it.
  Expected<const GLibStack*, BackendError> library() {
    std::lock_guard lock(mutex);
    if (!g) {
      const auto& stack = source();
      if (!stack) return std::unexpected(BackendError{BackendCode::NoService, stack.error()});
      g = &*stack;
    }
    return g;
  }

  ErrorPtr own(GError* raw) const { return ErrorPtr(raw, ErrorFree{g}); }

  // The connection to the service, opened on first use and kept; dropped after a failure that
  // says the service went away, so the next call connects again.
  Expected<SecretService*, BackendError> connect() {
    if (auto loaded = library(); !loaded) return std::unexpected(loaded.error());
    GType type = ensure_no_prompt_service(*g);
    std::lock_guard lock(mutex);
    if (service) return service.get();
    GError* raw = nullptr;
    // Opens an instance of the refusing type instead of taking libsecret's shared default, which
    // would be a plain client. The lock is held meanwhile, so threads arriving together end up
    // with one connection.
    SecretService* opened = g->secret_service_open_sync(type, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error = own(raw);
    if (!opened) {
      // Uses map_error and not fail, which would lock the mutex a second time.
      BackendError mapped = error ? map_error(*g, error.get()) : BackendError::of(BackendCode::NoService);
      // An unclassified failure to open means that no service could be reached; AccessDenied and
      // the other specific codes are kept.
      if (mapped.code == BackendCode::Other) mapped = BackendError::of(BackendCode::NoService);
      return std::unexpected(mapped);
    }
    // A whole new Ref is assigned because the default-made one has a deleter with a null table,
    // which a plain reset would leave in place.
    service = Ref<SecretService>(opened, ObjectUnref{g});
    return service.get();
  }

  BackendError fail(const GError* error) {
    BackendError mapped = map_error(*g, error);
    if (mapped.code == BackendCode::NoService) {
      std::lock_guard lock(mutex);
      service.reset();
    }
    return mapped;
  }

  // The default collection; it must exist and be unlocked.
  Expected<Ref<SecretCollection>, BackendError> default_collection(SecretService* svc) {
    GError* raw = nullptr;
    SecretCollection* collection = g->secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                                       SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorPtr error = own(raw);
    if (error) return std::unexpected(fail(error.get()));
    // Null without an error means that no collection has the default alias.
    if (!collection) return std::unexpected(BackendError::of(BackendCode::NoKeyring));
    Ref<SecretCollection> owned(collection, ObjectUnref{g});
    if (g->secret_collection_get_locked(collection)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    return owned;
  }

  Expected<ItemList, BackendError> search(SecretCollection* collection, const std::string& service_name,
                                          const std::string& account, bool load_secrets) {
    auto attrs = attributes(*g, service_name, account);
    // No unlock flag is passed, so locked matches come back as they are and the callers test each
    // item they use.
    int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GError* raw = nullptr;
    GList* found = g->secret_collection_search_sync(collection, item_schema(), attrs.get(),
                                                    static_cast<SecretSearchFlags>(flags), nullptr, &raw);
    ErrorPtr error = own(raw);
    ItemList items(found, ListFree{g});
    if (error) return std::unexpected(fail(error.get()));
    return items;
  }
};

LibsecretStore::LibsecretStore() : LibsecretStore(&platform::glib_stack) {}

LibsecretStore::LibsecretStore(platform::GLibStackSource libraries) : impl_(std::make_unique<Impl>(libraries)) {}

LibsecretStore::~LibsecretStore() = default;

Expected<std::optional<std::string>, BackendError> LibsecretStore::read(std::string_view service,
                                                                        std::string_view account) {
  SecretService* svc = TRY(impl_->connect());
  const GLibStack& g = *impl_->g;
  auto collection = TRY(impl_->default_collection(svc));
  // The views need not end in a zero byte, which the C interface requires, so both are copied into
  // strings that outlive the search.
  std::string service_name(service), account_name(account);
  auto items = TRY(impl_->search(collection.get(), service_name, account_name, true));
  if (!items) return std::optional<std::string>{};
  auto* item = static_cast<SecretItem*>(items->data);
  if (g.secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
  ValuePtr value(g.secret_item_get_secret(item), ValueUnref{&g});
  // The search can return an item without its secret, so it is loaded separately before giving up.
  if (!value) {
    GError* raw = nullptr;
    bool loaded = g.secret_item_load_secret_sync(item, nullptr, &raw);
    ErrorPtr error = impl_->own(raw);
    if (!loaded || error) return std::unexpected(error ? impl_->fail(error.get()) : BackendError::of(BackendCode::Other));
    value.reset(g.secret_item_get_secret(item));
    if (!value) return std::unexpected(BackendError{BackendCode::Other, "no secret value"});
  }
  gsize length = 0;
  const gchar* bytes = g.secret_value_get(value.get(), &length);
  // Built from the explicit length, so zero bytes inside the value survive, and copied before the
  // value is released.
  return std::optional<std::string>(std::string(bytes, length));
}

Expected<void, BackendError> LibsecretStore::write(std::string_view service, std::string_view account,
                                                   std::string_view value) {
  SecretService* svc = TRY(impl_->connect());
  const GLibStack& g = *impl_->g;
  auto collection = TRY(impl_->default_collection(svc));
  std::string service_name(service), account_name(account);
  auto items = TRY(impl_->search(collection.get(), service_name, account_name, false));
  ValuePtr secret(g.secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"), ValueUnref{&g});
  GError* raw = nullptr;
  // An existing item gets only a new secret and keeps its label and attributes; otherwise one is
  // created, labelled for example "velmoria-studio (acme)".
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    if (g.secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    g.secret_item_set_secret_sync(item, secret.get(), nullptr, &raw);
  } else {
    auto attrs = attributes(g, service_name, account_name);
    std::string label = fmt::format("{} ({})", service_name, account_name);
    // Replace mode covers an item with the same attributes that appeared after the search: it is
    // overwritten, not duplicated.
    SecretItem* created = g.secret_item_create_sync(collection.get(), item_schema(), attrs.get(), label.c_str(),
                                                    secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw);
    if (created) g.object_unref(created);
  }
  ErrorPtr error = impl_->own(raw);
  if (error) return std::unexpected(impl_->fail(error.get()));
  return {};
}

Expected<void, BackendError> LibsecretStore::erase(std::string_view service, std::string_view account) {
  SecretService* svc = TRY(impl_->connect());
  const GLibStack& g = *impl_->g;
  std::string service_name(service), account_name(account);
  auto attrs = attributes(g, service_name, account_name);
  // Every collection: a copy left in another one would be read again elsewhere.
  GError* raw = nullptr;
  GList* found = g.secret_service_search_sync(svc, item_schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
  ErrorPtr error = impl_->own(raw);
  ItemList items(found, ListFree{&g});
  if (error) return std::unexpected(impl_->fail(error.get()));
  // With no match the loop does not run and the erase succeeds. A locked item or a failed deletion
  // ends it early, leaving earlier deletions in effect.
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (g.secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    GError* raw_delete = nullptr;
    g.secret_item_delete_sync(item, nullptr, &raw_delete);
    ErrorPtr delete_error = impl_->own(raw_delete);
    if (delete_error) {
      BackendError mapped = impl_->fail(delete_error.get());
      // Another process may have deleted the item since the search, which is the wanted outcome.
      if (mapped.code != BackendCode::ItemNotFound) return std::unexpected(mapped);
    }
  }
  return {};
}

}  // namespace velmoria::auth
