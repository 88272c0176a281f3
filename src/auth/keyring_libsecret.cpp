#include "auth/keyring_libsecret.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace velmoria::auth {
namespace {

constexpr const char* kRefusal = "unlocking the keyring would need a prompt, which this process refuses";

}  // namespace
}  // namespace velmoria::auth

// A Secret Service client whose prompt handlers refuse: any operation that would need the member to
// unlock something fails with "is locked" instead of showing a dialog.
extern "C" {

typedef struct {
  SecretService parent;
} VelmoriaNoPromptService;

typedef struct {
  SecretServiceClass parent_class;
} VelmoriaNoPromptServiceClass;

G_DEFINE_TYPE(VelmoriaNoPromptService, velmoria_no_prompt_service, SECRET_TYPE_SERVICE)

static GVariant* velmoria_refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                                             GError** error) {
  g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, velmoria::auth::kRefusal);
  return nullptr;
}

static void velmoria_refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                                         GAsyncReadyCallback callback, gpointer user_data) {
  g_task_report_new_error(self, callback, user_data, reinterpret_cast<gpointer>(&velmoria_refuse_prompt_async),
                          SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "%s", velmoria::auth::kRefusal);
}

static GVariant* velmoria_refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

static void velmoria_no_prompt_service_class_init(VelmoriaNoPromptServiceClass* klass) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
  service->prompt_sync = velmoria_refuse_prompt_sync;
  service->prompt_async = velmoria_refuse_prompt_async;
  service->prompt_finish = velmoria_refuse_prompt_finish;
}

static void velmoria_no_prompt_service_init(VelmoriaNoPromptService*) {}

}  // extern "C"

namespace velmoria::auth {
namespace {

std::atomic<bool> g_keystore_ready{false};

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

const SecretSchema* item_schema() {
  // Matching on attributes only, so the items can be found (and cleared) with secret-tool too.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmoria.studio.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The attribute table borrows the two texts; they must outlive it.
std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& service, const std::string& account) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return std::unique_ptr<GHashTable, HashUnref>(table);
}

BackendError map_error(const GError* e) {
  if (e->domain == SECRET_ERROR) {
    switch (e->code) {
      case SECRET_ERROR_IS_LOCKED: return BackendError::of(BackendCode::NeedsUnlock);
      case SECRET_ERROR_NO_SUCH_OBJECT: return BackendError::of(BackendCode::ItemNotFound);
      case SECRET_ERROR_ALREADY_EXISTS: return BackendError::of(BackendCode::DuplicateItem);
      default: break;
    }
  }
  if (g_dbus_error_is_remote_error(e)) {
    ErrorPtr copy(g_error_copy(e));
    char* remote = g_dbus_error_get_remote_error(copy.get());
    std::string name = remote ? remote : "";
    g_free(remote);
    if (name == "org.freedesktop.Secret.Error.IsLocked") return BackendError::of(BackendCode::NeedsUnlock);
    if (name == "org.freedesktop.Secret.Error.NoSuchObject") return BackendError::of(BackendCode::ItemNotFound);
    if (name == "org.freedesktop.DBus.Error.AccessDenied") return BackendError::of(BackendCode::AccessDenied);
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
      return BackendError::of(BackendCode::NoService);
    if (!name.empty()) return BackendError{BackendCode::Other, name};
  }
  if (e->domain == G_DBUS_ERROR) {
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
  if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CLOSED) return BackendError::of(BackendCode::NoService);
  return BackendError{BackendCode::Other, fmt::format("{}:{}", g_quark_to_string(e->domain), e->code)};
}

}  // namespace

void init_keystore() {
  static std::once_flag once;
  std::call_once(once, [] {
    GType type = velmoria_no_prompt_service_get_type();
    if (type == G_TYPE_INVALID || !g_type_is_a(type, SECRET_TYPE_SERVICE))
      fatal("cannot safely start while automatic keyring prompts are enabled");
    g_keystore_ready.store(true);
  });
}

struct LibsecretStore::Impl {
  std::mutex mutex;
  Ref<SecretService> service;

  // The connection to the service, opened on first use and kept; dropped after a failure that
  // says the service went away, so the next call connects again.
  Expected<SecretService*, BackendError> connect() {
    std::lock_guard lock(mutex);
    if (service) return service.get();
    GError* raw = nullptr;
    SecretService* opened = secret_service_open_sync(velmoria_no_prompt_service_get_type(), nullptr,
                                                     SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!opened) {
      BackendError mapped = error ? map_error(error.get()) : BackendError::of(BackendCode::NoService);
      if (mapped.code == BackendCode::Other) mapped = BackendError::of(BackendCode::NoService);
      return std::unexpected(mapped);
    }
    service.reset(opened);
    return service.get();
  }

  BackendError fail(const GError* error) {
    BackendError mapped = map_error(error);
    if (mapped.code == BackendCode::NoService) {
      std::lock_guard lock(mutex);
      service.reset();
    }
    return mapped;
  }

  // The default collection; it must exist and be unlocked.
  Expected<Ref<SecretCollection>, BackendError> default_collection(SecretService* svc) {
    GError* raw = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return std::unexpected(fail(error.get()));
    if (!collection) return std::unexpected(BackendError::of(BackendCode::NoKeyring));
    Ref<SecretCollection> owned(collection);
    if (secret_collection_get_locked(collection)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    return owned;
  }

  Expected<ItemList, BackendError> search(SecretCollection* collection, const std::string& service_name,
                                          const std::string& account, bool load_secrets) {
    auto attrs = attributes(service_name, account);
    int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GError* raw = nullptr;
    GList* found = secret_collection_search_sync(collection, item_schema(), attrs.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, &raw);
    ErrorPtr error(raw);
    ItemList items(found);
    if (error) return std::unexpected(fail(error.get()));
    return items;
  }
};

LibsecretStore::LibsecretStore() : impl_(std::make_unique<Impl>()) {
  if (!g_keystore_ready.load()) init_keystore();
}

LibsecretStore::~LibsecretStore() = default;

Expected<std::optional<std::string>, BackendError> LibsecretStore::read(std::string_view service,
                                                                        std::string_view account) {
  SecretService* svc = TRY(impl_->connect());
  auto collection = TRY(impl_->default_collection(svc));
  std::string service_name(service), account_name(account);
  auto items = TRY(impl_->search(collection.get(), service_name, account_name, true));
  if (!items) return std::optional<std::string>{};
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    GError* raw = nullptr;
    bool loaded = secret_item_load_secret_sync(item, nullptr, &raw);
    ErrorPtr error(raw);
    if (!loaded || error) return std::unexpected(error ? impl_->fail(error.get()) : BackendError::of(BackendCode::Other));
    value.reset(secret_item_get_secret(item));
    if (!value) return std::unexpected(BackendError{BackendCode::Other, "no secret value"});
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Expected<void, BackendError> LibsecretStore::write(std::string_view service, std::string_view account,
                                                   std::string_view value) {
  SecretService* svc = TRY(impl_->connect());
  auto collection = TRY(impl_->default_collection(svc));
  std::string service_name(service), account_name(account);
  auto items = TRY(impl_->search(collection.get(), service_name, account_name, false));
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    secret_item_set_secret_sync(item, secret.get(), nullptr, &raw);
  } else {
    auto attrs = attributes(service_name, account_name);
    std::string label = fmt::format("{} ({})", service_name, account_name);
    SecretItem* created = secret_item_create_sync(collection.get(), item_schema(), attrs.get(), label.c_str(),
                                                  secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw);
    if (created) g_object_unref(created);
  }
  ErrorPtr error(raw);
  if (error) return std::unexpected(impl_->fail(error.get()));
  return {};
}

Expected<void, BackendError> LibsecretStore::erase(std::string_view service, std::string_view account) {
  SecretService* svc = TRY(impl_->connect());
  std::string service_name(service), account_name(account);
  auto attrs = attributes(service_name, account_name);
  // Every collection: a copy left in another one would be read again elsewhere.
  GError* raw = nullptr;
  GList* found = secret_service_search_sync(svc, item_schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
  ErrorPtr error(raw);
  ItemList items(found);
  if (error) return std::unexpected(impl_->fail(error.get()));
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) return std::unexpected(BackendError::of(BackendCode::NeedsUnlock));
    GError* raw_delete = nullptr;
    secret_item_delete_sync(item, nullptr, &raw_delete);
    ErrorPtr delete_error(raw_delete);
    if (delete_error) {
      BackendError mapped = impl_->fail(delete_error.get());
      if (mapped.code != BackendCode::ItemNotFound) return std::unexpected(mapped);
    }
  }
  return {};
}

}  // namespace velmoria::auth
