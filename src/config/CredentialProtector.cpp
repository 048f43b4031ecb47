/*
 * Encrypts and decrypts single credential values with AES-256-GCM under one per-user key file.
 * protect loads the key, or creates it when allowed, then seals the value with a fresh random
 * nonce and the credential's key name as authenticated data, and returns the prefix followed by
 * Base64 of nonce, ciphertext and tag. unprotect reverses those steps but only reads the key and
 * never makes one. keyMutex orders key reads and creation within this process, and the exclusive
 * write settles a race with another process.
 */
#include "config/CredentialProtector.h"

#include "util/FileUtil.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Sizes in bytes of the AES-256 key, the 96-bit GCM nonce and the full 128-bit tag; every stored
// value holds at least NonceSize + TagSize bytes.
constexpr size_t KeySize = 32;
constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Covers only threads of this process; another process creating the key at the same time is
// handled by the exclusive write in loadOrCreateKey.
std::mutex keyMutex;

std::optional<std::string> readKey()
{
    auto key = file_util::readFile(CredentialProtector::keyFilePath(), KeySize);
    if (!key || key->size() != KeySize) {
        return std::nullopt;
    }
    return key;
}

Error protectFailure(std::string why)
{
    return Error(ErrorCode::WriteFailed, "Failed to protect a credential", std::move(why));
}

// Holding keyMutex from the first read through the write means a second thread finds the key the
// first one made instead of making its own.
Result<std::string> loadOrCreateKey(CredentialProtector::KeyUse use)
{
    std::lock_guard lock(keyMutex);
    if (auto key = readKey()) {
        return std::move(*key);
    }
    const fs::path path = CredentialProtector::keyFilePath();
    std::error_code ec;
    // When exists itself fails, ec is set and the answer is false, so an unreadable folder is
    // treated like a missing key.
    if (fs::exists(path, ec)) {
        // A key of the wrong size is not ours to replace: values made with it would be lost.
        return protectFailure("the credential key file \"" + file_util::pathToUtf8(path) +
                              "\" cannot be read or is damaged");
    }
    if (use == CredentialProtector::KeyUse::ExistingOnly) {
        return protectFailure(
            "the credential key file \"" + file_util::pathToUtf8(path) +
            "\" is missing, and credentials protected with it are kept; it is not made "
            "anew: restore that file (copy it from the machine or account the "
            "configuration came from), or enter those credentials again");
    }
    if (auto made = file_util::makePrivateDirectories(path.parent_path()); made.isError()) {
        return protectFailure(std::move(made).error());
    }
    std::string key(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeySize) != 1) {
        return protectFailure("no random bytes for a credential key");
    }
    // Exclusive mode never replaces a file, so a key written elsewhere in the meantime survives
    // and this one is dropped.
    if (auto written = file_util::writeAtomically(path, key, file_util::WriteMode::Exclusive);
        written.isError()) {
        // Another process made the key first: use that one.
        if (written.error().errorNumber == EEXIST) {
            if (auto existing = readKey()) {
                return std::move(*existing);
            }
        }
        return protectFailure(written.error().text);
    }
    return key;
}

std::string base64Encode(const std::vector<unsigned char>& bytes)
{
    // Four characters for each started group of three bytes, padded with '=': 38 bytes give 4 * 13
    // = 52 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::vector<unsigned char>> base64Decode(std::string_view text)
{
    // Unbroken Base64 always comes in whole groups of four, so empty text and other lengths are
    // refused before decoding.
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock returns 3 bytes per group; for "QQ==" that is 3, and the loop takes one off
    // for each trailing '=' to leave 1.
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        --size;
    }
    out.resize(size);
    return out;
}

} // namespace

fs::path CredentialProtector::keyFilePath()
{
    return file_util::configHome() / "quorvex" / "credential.key";
}

bool CredentialProtector::isProtected(std::string_view stored)
{
    return stored.substr(0, Prefix.size()) == Prefix;
}

Result<std::string> CredentialProtector::protect(std::string_view plain, std::string_view keyName,
                                                 KeyUse use)
{
    auto loaded = loadOrCreateKey(use);
    if (loaded.isError()) {
        return std::move(loaded).error();
    }
    const std::string& key = loaded.value();
    // GCM output is as long as its input, so the buffer holds nonce, ciphertext and tag back to
    // back: a 10-byte value needs 12 + 10 + 16 = 38 bytes.
    std::vector<unsigned char> out(NonceSize + plain.size() + TagSize);
    unsigned char* nonce = out.data();
    unsigned char* cipher = out.data() + NonceSize;
    unsigned char* tag = cipher + plain.size();
    if (RAND_bytes(nonce, NonceSize) != 1) {
        return protectFailure("no random bytes for a nonce");
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    // The update with a null output feeds keyName as additional authenticated data, so a value
    // moved under another credential name fails its tag; the final step writes no bytes for GCM
    // but must run before the tag is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keyBytes, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(keyName.data()),
                          static_cast<int>(keyName.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1) {
        return protectFailure("credential encryption failed");
    }
    return std::string(Prefix) + base64Encode(out);
}

std::optional<std::string> CredentialProtector::unprotect(std::string_view stored,
                                                          std::string_view keyName)
{
    if (!isProtected(stored)) {
        return std::nullopt;
    }
    const auto bytes = base64Decode(stored.substr(Prefix.size()));
    // Fewer than 28 bytes cannot hold a nonce and a tag, and would make cipherSize wrap below
    // zero.
    if (!bytes || bytes->size() < NonceSize + TagSize) {
        return std::nullopt;
    }
    // Only readKey is used here: reading a value must never create a new key in place of a missing
    // one.
    std::string key;
    {
        std::lock_guard lock(keyMutex);
        auto loaded = readKey();
        if (!loaded) {
            return std::nullopt;
        }
        key = std::move(*loaded);
    }
    const size_t cipherSize = bytes->size() - NonceSize - TagSize;
    const unsigned char* nonce = bytes->data();
    const unsigned char* cipher = nonce + NonceSize;
    std::vector<unsigned char> tag(cipher + cipherSize, cipher + cipherSize + TagSize);
    std::string plain(cipherSize, '\0');
    auto* plainBytes = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The expected tag is set before EVP_DecryptFinal_ex, which then fails on a wrong key, a
    // different keyName or any changed byte, and the decrypted bytes are thrown away.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(keyName.data()),
                          static_cast<int>(keyName.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plainBytes, &len, cipher, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plainBytes + len, &len) != 1) {
        return std::nullopt;
    }
    return plain;
}

} // namespace quorvex
