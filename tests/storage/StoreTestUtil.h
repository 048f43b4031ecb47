#pragma once

#include "storage/ScreenshotRecord.h"

#include <QDateTime>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace storage_test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// The names of the plain files directly in dir, sorted; nothing when dir does not exist.
inline std::vector<std::string> fileNames(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline QPixmap makeImage(int width, int height, QColor color = QColor(30, 120, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return QPixmap::fromImage(image);
}

// Returns once the records' clock has moved past `since`, so that a record saved next has a later
// capture time than one saved at `since`.
inline void waitForClockPast(quorvex::TimePoint since)
{
    while (quorvex::currentTime() <= since) {
    }
}

// A local wall-clock time (the test's fixed zone) as a time point; Qt does the conversion, so it
// checks the store's own.
inline quorvex::TimePoint localTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    const qint64 msecs = QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
    return quorvex::TimePoint(quorvex::Ticks(msecs * 10000));
}

} // namespace storage_test
