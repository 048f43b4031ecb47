// The configuration loader's text-to-configuration step on arbitrary bytes: it must answer with a
// configuration or an error, never crash.

#include "config/ConfigManager.h"
#include "config/CredentialProtector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

using namespace quorvex;

namespace {

std::string privateRoot;

void removePrivateRoot()
{
    std::error_code ec;
    std::filesystem::remove_all(privateRoot, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Private folders, so that the credential key made here is nobody's real one.
    const char* const tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp != nullptr ? tmp : "/tmp") + "/quorvex-fuzz-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    privateRoot = root;
    std::atexit(removePrivateRoot);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    // With a key present, protected values take the decryption path rather than stopping early.
    (void)CredentialProtector::protect("seed", "access_token");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = ConfigManager::parseConfig(text);
    if (config.isError()) {
        const Error& e = config.error();
        if ((e.code != 101 && e.code != 103) || e.message.empty()) {
            std::fprintf(stderr, "config fuzzer: unexpected error %d %s\n", e.code,
                         e.message.c_str());
            std::abort();
        }
    }
    return 0;
}
