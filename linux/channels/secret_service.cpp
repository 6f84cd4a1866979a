/*
 * Looks up, stores and clears single items through libsecret's blocking calls. Each function turns
 * the kind into a schema and attribute, makes the call, and folds the result and the GError into a
 * SecretOutcome. Whatever libsecret hands back goes straight into an owning pointer, so every
 * return path frees it.
 */
#include "linux/channels/secret_service.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace sorvane {

namespace {

// Secret Service attribute values are strings; libsecret expects every
// attribute named in a call to be declared in its schema.
const SecretSchema kCredentialSchema = {
    "app.sorvane.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const SecretSchema kProtectKeySchema = {
    "app.sorvane.ProtectKey",
    SECRET_SCHEMA_NONE,
    {
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A schema with the one attribute its items are found by. Both pointers refer to static data, so
// copies stay valid.
struct Schema {
  const SecretSchema* schema;
  const char* attribute;
};

// The attribute must be one the paired schema declares. Every kind but `credential` falls to the
// key schema, so a new kind needs its own case here.
Schema schemaOf(SecretItemKind kind) {
  return kind == SecretItemKind::credential ? Schema{&kCredentialSchema, "target"} : Schema{&kProtectKeySchema, "key"};
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using UniqueError = std::unique_ptr<GError, ErrorFree>;

struct SecretValueUnref {
  // secret_value_unref wipes the secure memory it frees.
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using UniqueSecretValue = std::unique_ptr<SecretValue, SecretValueUnref>;

// A null error still gives `failed`, with code 0 and no text; storeSecret relies on this when the
// store reports FALSE without an error. The message is copied because the caller frees the error.
SecretOutcome failure(const GError* error) {
  SecretOutcome outcome;
  outcome.status = SecretStatus::failed;
  if (error) {
    outcome.errorCode = error->code;
    outcome.errorMessage = error->message ? error->message : "";
  }
  return outcome;
}

SecretOutcome success() { return SecretOutcome{SecretStatus::ok, 0, {}}; }

}  // namespace

SecretLookup lookupSecret(SecretItemKind kind, std::string_view name) {
  Schema schema = schemaOf(kind);
  // A string_view need not end in a zero byte, which the C call depends on, so the name is copied
  // first.
  std::string value(name);
  GError* rawError = nullptr;
  UniqueSecretValue found(
      secret_password_lookup_binary_sync(schema.schema, nullptr, &rawError, schema.attribute, value.c_str(), nullptr));
  UniqueError error(rawError);
  SecretLookup lookup;
  // libsecret returns null both on failure and when nothing matches, so the error has to be looked
  // at first. Taken for notFound, a failed lookup would let loadProtectKey make a new key over the
  // existing one.
  if (error) {
    lookup.outcome = failure(error.get());
    return lookup;
  }
  if (!found) {
    lookup.outcome = SecretOutcome{SecretStatus::notFound, 0, {}};
    return lookup;
  }
  // The bytes belong to `found`. Their length is taken from libsecret rather than from a
  // terminator, so a key with zero bytes inside comes back whole.
  gsize length = 0;
  const gchar* bytes = secret_value_get(found.get(), &length);
  lookup.secret = SecureBuffer(std::span(reinterpret_cast<const std::uint8_t*>(bytes), length));
  lookup.outcome = success();
  return lookup;
}

SecretOutcome storeSecret(SecretItemKind kind, std::string_view name, std::string_view label,
                          std::span<const std::uint8_t> secret) {
  Schema schema = schemaOf(kind);
  std::string value(name);
  std::string labelText(label);
  // Copied into libsecret's non-pageable memory, wiped when released.
  UniqueSecretValue stored(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                            static_cast<gssize>(secret.size()), "application/octet-stream"));
  GError* rawError = nullptr;
  gboolean done =
      secret_password_store_binary_sync(schema.schema, SECRET_COLLECTION_DEFAULT, labelText.c_str(), stored.get(),
                                        nullptr, &rawError, schema.attribute, value.c_str(), nullptr);
  // Wrapped only after the call, since rawError is filled in by it.
  UniqueError error(rawError);
  if (!done || error) return failure(error.get());
  return success();
}

SecretOutcome clearSecret(SecretItemKind kind, std::string_view name) {
  Schema schema = schemaOf(kind);
  std::string value(name);
  GError* rawError = nullptr;
  // FALSE without an error only means that nothing matched.
  secret_password_clear_sync(schema.schema, nullptr, &rawError, schema.attribute, value.c_str(), nullptr);
  UniqueError error(rawError);
  // Only the error decides; the call's own result is left unread.
  if (error) return failure(error.get());
  return success();
}

}  // namespace sorvane
