#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace marlix {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "local.quindel.builder.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

StoreFailure take_failure(GError* err) {
    StoreFailure f{false, err && err->message ? err->message : "the credential store gave no reason"};
    if (err) g_error_free(err);
    return f;
}

class LibsecretBackend final : public SecretBackend {
public:
    StoreAnswer<std::string> read(const std::string& service, const std::string& account) override {
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
        if (err) return {std::nullopt, take_failure(err)};
        if (!pw) return {std::nullopt, StoreFailure{true, {}}};
        std::string value(pw);
        secret_password_free(pw);
        return {std::move(value), std::nullopt};
    }

    std::optional<StoreFailure> write(const std::string& service, const std::string& account,
                                      const std::string& value) override {
        GError* err = nullptr;
        const std::string label = service + ":" + account;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &err, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
        if (!ok || err) return take_failure(err);
        return std::nullopt;
    }

    std::optional<StoreFailure> remove(const std::string& service, const std::string& account) override {
        GError* err = nullptr;
        secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "account", account.c_str(),
                                   nullptr);
        if (err) return take_failure(err);
        return std::nullopt;  // FALSE without an error means nothing was stored: removed all the same
    }
};

}  // namespace

std::unique_ptr<SecretBackend> make_system_secret_backend() { return std::make_unique<LibsecretBackend>(); }

}  // namespace marlix
