#pragma once

// What the store and gallery benchmarks set up alike: an offscreen run with a data folder of its
// own, and small PNG files encoded once and written for every record.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvex::bench {

// Runs offscreen unless told otherwise, in a new temporary folder that also becomes
// XDG_DATA_HOME; empty when it cannot be made.
inline std::string prepareOffscreenRun(const char* prefix)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::string root =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return {};
    }
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    return root;
}

inline QByteArray solidPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace quorvex::bench
