#pragma once

#include <QWidget>

class QPaintEvent;
class QTimer;

namespace quorvex::gui {

// A 24-pixel arc in the accent colour that turns while something talks to a tracker. It does not
// hide itself when created: its owner hides it, start shows it and stop hides it again.
class LoadingIndicator : public QWidget {
    Q_OBJECT

public:
    explicit LoadingIndicator(QWidget* parent = nullptr);

    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer = nullptr;
    int angle = 0;
};

} // namespace quorvex::gui
