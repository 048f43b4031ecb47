// The sidecar reader on arbitrary bytes: it must answer with a record or an error, never crash,
// and a record it accepts must be one the store can write and read back unchanged.

#include "storage/ScreenshotStore.h"
#include "util/JsonText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

using namespace quorvex;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "sidecar fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with daylight saving, so that the time texts meet gaps and repeated hours.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ScreenshotStore::parseSidecar(text);
    if (record.isError()) {
        const Error& e = record.error();
        if ((e.code != 101 && e.code != 103) || e.message.empty()) {
            fail("unexpected error", std::to_string(e.code) + " " + e.message);
        }
        return 0;
    }
    if (!ScreenshotStore::isImageFileName(record.value().filename)) {
        fail("accepted a file name that is no image in the folder", record.value().filename);
    }
    // Written once, a record reads back as itself: the writer's form is a fixed point.
    const std::string once = json_text::serialize(ScreenshotStore::recordToJson(record.value()));
    const auto again = ScreenshotStore::parseSidecar(once);
    if (again.isError()) {
        fail("the written record does not read back", once + "\n" + again.error().details);
    }
    const std::string twice = json_text::serialize(ScreenshotStore::recordToJson(again.value()));
    if (once != twice) {
        fail("writing is not stable", once + "\n----\n" + twice);
    }
    return 0;
}
