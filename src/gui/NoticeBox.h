#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace quorvex::gui {

// A message box in the look of the confirmations: no title bar, the accent border, the title as
// a heading in the box, OK in the colours of a confirmation's button. Its text is plain, and a
// path in it is never broken over two lines.
class NoticeBox : public QMessageBox {
    Q_OBJECT

public:
    NoticeBox(Icon icon, const QString& title, const QString& text, QWidget* parent);

    static void information(QWidget* parent, const QString& title, const QString& text);
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void critical(QWidget* parent, const QString& title, const QString& text);

    // `text` with no break between the characters of a path (a word that holds a "/"), so that
    // word wrapping moves a path whole to the next line.
    static QString unbrokenPaths(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* heading = nullptr;
};

} // namespace quorvex::gui
