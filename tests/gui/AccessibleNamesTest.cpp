// Every control a user reaches in the windows outside the setup dialogs has a name a screen
// reader can say: its visible text or a short label.
#include "AccessibleNames.h"
#include "gui/ConfirmDialog.h"
#include "gui/ImagesPage.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProfileSelectorDialog.h"
#include "SettingsWindowSupport.h"

#include <QtTest>

#include <functional>
#include <memory>

using namespace quorvex;
using namespace quorvex::gui;

using WindowMaker = std::function<std::unique_ptr<QWidget>()>;
// Registering the maker type lets a data column hold a std::function that builds the window, and
// lets QFETCH read it back out.
Q_DECLARE_METATYPE(WindowMaker)

class AccessibleNamesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row, so every window is built after the same stored config: two profiles,
    // "alpha" and "beta", both with provider "github", and "alpha" active.
    void init()
    {
        AppConfig config;
        for (const char* name : {"alpha", "beta"}) {
            ProfileConfig profile;
            profile.name = name;
            profile.providerType = "github";
            config.profiles[name] = profile;
        }
        config.activeProfile = "alpha";
        test::storeConfig(config);
    }

    void everyControlHasAName_data()
    {
        QTest::addColumn<WindowMaker>("make");

        // Gives a fresh maker for each row; multiLine is captured by value, so the two rows build
        // dialogs that differ only in that flag.
        const auto describe = [](bool multiLine) {
            return [multiLine] {
                auto dialog = std::make_unique<InputDialog>(nullptr, multiLine);
                dialog->setProfiles({{"", "Local Only"}, {"alpha", "alpha"}});
                dialog->setCurrentProfile("alpha");
                // The dialog is moved into a pointer to its base; a named unique_ptr of the
                // derived type converts only by move.
                return std::unique_ptr<QWidget>(std::move(dialog));
            };
        };
        QTest::newRow("describe dialog") << WindowMaker(describe(true));
        QTest::newRow("describe dialog, one line") << WindowMaker(describe(false));
        QTest::newRow("profile selector") << WindowMaker([] {
            return std::unique_ptr<QWidget>(std::make_unique<ProfileSelectorDialog>(nullptr));
        });
        QTest::newRow("confirmation") << WindowMaker([] {
            auto dialog = std::make_unique<ConfirmDialog>(nullptr);
            dialog->setTitle("Delete Profile");
            dialog->setMessage("Delete it?");
            return std::unique_ptr<QWidget>(std::move(dialog));
        });
        // Every page, hidden ones too; the gallery's own controls are looked at with the gallery.
        QTest::newRow("settings window")
            << WindowMaker([] { return std::unique_ptr<QWidget>(std::make_unique<MainWindow>()); });
    }

    void everyControlHasAName()
    {
        QFETCH(WindowMaker, make);

        // The row owns the window, and the window's children with it, until the row ends.
        const std::unique_ptr<QWidget> window = make();
        // Walks from the widget itself up through its parents, so an ImagesPage and everything
        // inside it are left out of the check.
        const auto inGallery = [](QWidget* widget) {
            for (QWidget* up = widget; up; up = up->parentWidget()) {
                if (qobject_cast<ImagesPage*>(up)) {
                    return true;
                }
            }
            return false;
        };
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList unnamed = test::unnamedControls(window.get(), inGallery);
        // On failure, the message lists each unnamed control as "class objectName", joined by
        // commas.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }
};

QTEST_MAIN(AccessibleNamesTest)
#include "AccessibleNamesTest.moc"
