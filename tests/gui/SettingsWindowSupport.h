#pragma once

// What the settings-window tests share: a fresh configuration on disk, the notices the window
// sends, and a hand that answers the modal boxes the window opens.

#include "config/ConfigManager.h"
#include "gui/MainWindow.h"
#include "util/FileUtil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace quorvex::test {

// Writes the configuration as the program would and drops config.json's stand-ins.
inline void storeConfig(const AppConfig& config)
{
    const auto path = ConfigManager::getConfigFilePath();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::filesystem::remove_all(path, ec);
    }
    QVERIFY(ConfigManager::instance().saveConfig(config));
}

inline AppConfig storedConfig()
{
    auto loaded = ConfigManager::instance().loadConfig();
    if (!loaded) {
        qWarning("config.json does not load: %s", loaded.error().message.c_str());
        return {};
    }
    return loaded.value();
}

inline std::string readWholeFile(const std::filesystem::path& path)
{
    return file_util::readFile(path).value_or(std::string());
}

// Rewrites config.json with the same settings in a text the program never writes (one more
// leading blank) and returns that text: whether the file still holds it afterwards tells whether
// the program wrote it again, where a modification time would not within a second.
inline std::string markStoredConfig()
{
    const auto path = ConfigManager::getConfigFilePath();
    const std::string marked = " " + readWholeFile(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << marked;
    return readWholeFile(path) == marked ? marked : std::string();
}

// Puts a folder where config.json is: reading still answers from the cache, every save fails.
inline void breakConfigSaves()
{
    const auto path = ConfigManager::getConfigFilePath();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::create_directories(path / "blocker", ec);
    QVERIFY(!ec);
}

inline ProfileConfig profile(const std::string& name, const std::string& type,
                             const std::string& token = "secret")
{
    return ProfileConfig{name, type, {{"access_token", token}}, {{"repository", name + "/repo"}}};
}

// Every notice the window asked for, as "title|message".
struct Notices {
    QStringList seen;

    explicit Notices(gui::MainWindow& window)
    {
        QObject::connect(&window, &gui::MainWindow::notificationRequested, &window,
                         [this](const QString& title, const QString& message, NotificationType type,
                                int durationMs) {
                             seen << title + "|" + message;
                             QCOMPARE(type, NotificationType::Info);
                             QCOMPARE(durationMs, 3000);
                         });
    }
};

// What a message box showed.
struct Shown {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal box that opens while it lives: message boxes are recorded and closed with
// OK, other dialogs get `answer` (accept by default).
class ModalHand : public QObject {
public:
    explicit ModalHand(std::function<void(QDialog*)> answer = {}) : answer(std::move(answer))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start();
    }

    QList<Shown> boxes;
    int dialogs = 0;

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled) {
            return;
        }
        handled = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // As read: without the joiners that keep a path on one line.
            boxes.append({box->windowTitle(), QString(box->text()).remove(QChar(0x2060)),
                          box->textFormat(), box->icon()});
            QMetaObject::invokeMethod(
                box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            ++dialogs;
            if (answer) {
                answer(dialog);
            } else {
                dialog->accept();
            }
        }
    }

    std::function<void(QDialog*)> answer;
    QTimer timer;
    QPointer<QWidget> handled;
};

} // namespace quorvex::test
