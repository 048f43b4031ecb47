#pragma once

#include "util/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Protects credential values at rest with AES-256-GCM under a per-user key kept in
// $XDG_CONFIG_HOME/quorvex/credential.key, apart from the data folder, so a copied config.json
// does not carry its key. The stored form is "enc:v1:" + Base64(nonce | ciphertext | tag), with
// the credential's key name as additional authenticated data so values cannot be swapped.
class CredentialProtector {
public:
    static constexpr std::string_view Prefix = "enc:v1:";

    static bool isProtected(std::string_view stored);

    enum class KeyUse {
        CreateIfMissing,
        // Values protected with a key that has gone missing are still kept: a new key would make
        // them undecryptable for good once the old key is restored over it.
        ExistingOnly,
    };

    // Creates the key on first use unless told otherwise. Fails with WriteFailed when no key can
    // be had or the encryption fails; the details say why.
    static Result<std::string> protect(std::string_view plain, std::string_view keyName,
                                       KeyUse use = KeyUse::CreateIfMissing);

    // Returns nullopt when the value cannot be decrypted: no key, another user's or machine's key,
    // or a tampered value.
    static std::optional<std::string> unprotect(std::string_view stored, std::string_view keyName);

    static std::filesystem::path keyFilePath();
};

} // namespace quorvex
