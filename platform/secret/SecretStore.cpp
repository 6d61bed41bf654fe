// libsecret's headers come first: GLib's use names Qt's keywords take over.
#include <libsecret/secret.h>

#include "platform/secret/SecretStore.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace platform::secret {

namespace {

// A schema made for the attributes at hand, and the attributes as libsecret
// takes them. The strings both point into live here.
class Query {
public:
    Query(const QString& schema, const SecretStore::Attributes& attributes)
        : name_(schema.toUtf8()), table_(g_hash_table_new(g_str_hash, g_str_equal), g_hash_table_unref)
    {
        if (attributes.size() >= qsizetype(std::size(schema_.attributes)))
            throw Unavailable(QStringLiteral("too many attributes for the secret store"));
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            keys_.push_back(it.key().toUtf8());
            values_.push_back(it.value().toUtf8());
        }
        schema_.name = name_.constData();
        schema_.flags = SECRET_SCHEMA_NONE;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            schema_.attributes[i] = {keys_[i].constData(), SECRET_SCHEMA_ATTRIBUTE_STRING};
            g_hash_table_insert(table_.get(), const_cast<char*>(keys_[i].constData()),
                                const_cast<char*>(values_[i].constData()));
        }
    }
    const SecretSchema* schema() const { return &schema_; }
    GHashTable* attributes() const { return table_.get(); }

private:
    QByteArray name_;
    std::vector<QByteArray> keys_, values_;
    SecretSchema schema_{};
    std::unique_ptr<GHashTable, void (*)(GHashTable*)> table_;
};

[[noreturn]] void fail(GError* error, const char* doing)
{
    if (!error)
        throw Unavailable(QStringLiteral("the secret store could not %1 the password").arg(QLatin1StringView(doing)));
    // An error from the service itself carries its D-Bus name in front of the text.
    const bool remote = g_dbus_error_is_remote_error(error);
    if (remote)
        g_dbus_error_strip_remote_error(error);
    const bool noService = error->domain == G_DBUS_ERROR
                           && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    const bool noBus = !remote && error->domain != G_DBUS_ERROR;
    const QString why = QString::fromUtf8(error->message);
    g_error_free(error);
    if (noService)
        throw Unavailable(QStringLiteral("no secret store is running (no Secret Service on the session bus)"));
    if (noBus)
        throw Unavailable(QStringLiteral("no secret store is running (no session bus: %1)").arg(why));
    throw Unavailable(QStringLiteral("the secret store could not %1 the password: %2").arg(QLatin1StringView(doing), why));
}

// Whether the Secret Service holds a locked item under the schema and
// attributes: its own SearchItems call, which answers with the paths of the
// unlocked and the locked items and makes no objects of them.
bool keptLocked(const QString& schema, const SecretStore::Attributes& attributes)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder match;
    g_variant_builder_init(&match, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&match, "{ss}", "xdg:schema", schema.toUtf8().constData());
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        g_variant_builder_add(&match, "{ss}", it.key().toUtf8().constData(), it.value().toUtf8().constData());
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &match), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!found) {
        g_clear_error(&error);
        return false;
    }
    GVariant* locked = g_variant_get_child_value(found, 1);
    const bool any = g_variant_n_children(locked) > 0;
    g_variant_unref(locked);
    g_variant_unref(found);
    return any;
}

} // namespace

std::optional<QString> SecretStore::lookup(const Attributes& attributes) const
{
    const Query query(schema_, attributes);
    GError* error = nullptr;
    gchar* found = secret_password_lookupv_sync(query.schema(), query.attributes(), nullptr, &error);
    if (error)
        fail(error, "look up");
    if (!found) {
        // Nothing unlocked: a secret kept in a locked keyring (its unlocking
        // prompt could not be shown, or was turned down) is not "none".
        if (keptLocked(schema_, attributes))
            throw Unavailable(QStringLiteral("the secret store keeps the password locked (unlock the keyring, as a "
                                             "login to the desktop does)"));
        return std::nullopt;
    }
    QString secret = QString::fromUtf8(found);
    secret_password_free(found); // wipes it first
    return secret;
}

void SecretStore::store(const QString& label, const Attributes& attributes, const QString& secret) const
{
    const Query query(schema_, attributes);
    QByteArray text = secret.toUtf8();
    GError* error = nullptr;
    const gboolean kept = secret_password_storev_sync(query.schema(), query.attributes(), SECRET_COLLECTION_DEFAULT,
                                                      label.toUtf8().constData(), text.constData(), nullptr, &error);
    text.fill('\0');
    if (!kept || error)
        fail(error, "keep");
}

} // namespace platform::secret
