#pragma once

// Stored screenshots made for the gallery's tests: real PNG files and sidecars in the store's
// folder, with the times, ids, descriptions and upload states each case needs.

#include "gui/ImagesPage.h"
#include "storage/ScreenshotStore.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace gallery_test {

namespace fs = std::filesystem;
using namespace quorvex;

inline QByteArray pngBytes(int width, int height, QColor colour = QColor(40, 90, 160))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Seconds since 1970 as a record time.
inline TimePoint at(std::int64_t seconds)
{
    return TimePoint(std::chrono::seconds(seconds));
}

inline ScreenshotRecord record(const std::string& id, const std::string& description,
                               TimePoint capturedAt, const std::string& profile = {},
                               bool uploaded = false)
{
    ScreenshotRecord r;
    r.id = id;
    r.filename = "screenshot_" + id + ".png";
    r.description = description;
    r.capturedAt = capturedAt;
    r.isUploaded = uploaded;
    if (!profile.empty()) {
        r.uploadInfo = UploadInfo{profile, "github", "https://example.com/" + id, "", capturedAt};
    }
    return r;
}

// The image and the sidecar, as the store would have left them.
inline void store(ScreenshotStore& target, const ScreenshotRecord& r, const QByteArray& png)
{
    fs::create_directories(target.getStorageDir());
    std::ofstream(target.getStorageDir() / r.filename, std::ios::binary | std::ios::trunc)
        .write(png.constData(), png.size());
    if (auto saved = target.saveMetadata(r); saved.isError()) {
        qFatal("cannot seed %s: %s", r.id.c_str(), saved.error().message.c_str());
    }
}

inline void clear(ScreenshotStore& target)
{
    // The page's thumbnail threads may still write into the folder while it goes: try again
    // until a pass removed everything.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        fs::remove_all(target.getStorageDir(), ec);
        if (!ec) {
            return;
        }
    }
}

// The page on the store's folder, shown 900 x 600 and exposed.
inline std::unique_ptr<quorvex::gui::ImagesPage> openPage()
{
    auto page = std::make_unique<quorvex::gui::ImagesPage>();
    page->resize(900, 600);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) {
        qFatal("page not shown");
    }
    return page;
}

} // namespace gallery_test
