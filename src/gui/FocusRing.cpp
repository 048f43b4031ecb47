#include "gui/FocusRing.h"

#include "gui/ColourContrast.h"
#include "gui/Palette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>

namespace quorvex::gui {

namespace {

constexpr qreal Radius = 5.0;
// How far inside a filled control its ring is drawn, with the fill showing around it.
constexpr int FilledInset = 2;
// What a mark needs against its surroundings to be seen.
constexpr double VisibleContrast = 3.0;

// The colour that fills most of `area` of `widget` as it paints itself, or none where it paints
// nothing there (what lies behind shows).
std::optional<QRgb> fillOf(QWidget* widget, const QRect& area)
{
    if (area.isEmpty()) {
        return std::nullopt;
    }
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                ++counts[pixel];
            }
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// Follows the focus and keeps the one ring on the focused control, or hidden.
class FocusTracker : public QObject {
public:
    explicit FocusTracker(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("focusTracker"));
        replace.setSingleShot(true);
        connect(&replace, &QTimer::timeout, this, &FocusTracker::place);
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget* /*old*/, QWidget* now) { follow(now); });
        qApp->installEventFilter(this);
        follow(QApplication::focusWidget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
                setByKeyboard(false);
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                setByKeyboard(true);
                break;
            default:
                break;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setByKeyboard(false);
            break;
        case QEvent::KeyPress:
            setByKeyboard(true);
            break;
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Paint:
            // A list repaints when its current row moves or it scrolls; the ring follows after.
            if (watched == control || (view && watched == view->viewport())) {
                replace.start(0);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool takesRing(const QWidget* widget)
    {
        if (widget == nullptr || widget->isWindow() ||
            widget->property(DrawsOwnFocusProperty).toBool()) {
            return false;
        }
        // Fields mark their focus in their frame; a label's link is marked by the label.
        return qobject_cast<const QLineEdit*>(widget) == nullptr &&
               qobject_cast<const QComboBox*>(widget) == nullptr &&
               qobject_cast<const QAbstractSpinBox*>(widget) == nullptr &&
               qobject_cast<const QTextEdit*>(widget) == nullptr &&
               qobject_cast<const QPlainTextEdit*>(widget) == nullptr &&
               qobject_cast<const QLabel*>(widget) == nullptr;
    }

    void setByKeyboard(bool value)
    {
        if (byKeyboard != value) {
            byKeyboard = value;
            place();
        }
    }

    void follow(QWidget* now)
    {
        disconnect(toggled);
        control = takesRing(now) ? now : nullptr;
        view = qobject_cast<QAbstractItemView*>(control);
        row = QPersistentModelIndex();
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // A checked button may be filled with the ring's colour.
            toggled = connect(button, &QAbstractButton::toggled, this, [this] {
                row = QPersistentModelIndex();
                chooseColour = true;
                place();
            });
        }
        chooseColour = true;
        place();
    }

    // The widget the ring lies in and where: a list's current row, else the whole control.
    std::pair<QWidget*, QRect> spot() const
    {
        if (view != nullptr) {
            const QModelIndex current = view->currentIndex();
            const QRect cell = current.isValid() ? view->visualRect(current) : QRect();
            if (cell.isValid() && cell.intersects(view->viewport()->rect())) {
                if (qobject_cast<QListView*>(view) != nullptr) {
                    return {view->viewport(), cell};
                }
                return {view->viewport(),
                        QRect(0, cell.y(), view->viewport()->width(), cell.height())};
            }
        }
        return {control, control->rect()};
    }

    void place()
    {
        if (control == nullptr || !byKeyboard || !control->isVisible()) {
            if (ring != nullptr) {
                ring->hide();
            }
            return;
        }
        const auto [host, area] = spot();
        if (ring == nullptr) {
            ring = new FocusRing(host);
        } else if (ring->parentWidget() != host) {
            ring->setParent(host);
        }
        const QPersistentModelIndex current(view != nullptr ? view->currentIndex() : QModelIndex());
        if (chooseColour || current != row) {
            chooseColour = false;
            row = current;
            const QColor colour = colourOver(host, area);
            ring->setColour(colour);
            // A dark ring at the edge of a filled control would read as the control shrunk.
            ring->setInset(colour == palette::colour(palette::accent) ? 0 : FilledInset);
        }
        if (ring->geometry() != area) {
            ring->setGeometry(area);
        }
        ring->raise();
        ring->show();
    }

    // The accent, or the window's dark colour over a fill of the accent (a filled button).
    static QColor colourOver(QWidget* host, const QRect& area)
    {
        const QColor accent = palette::colour(palette::accent);
        const std::optional<QRgb> fill = fillOf(host, area);
        if (!fill || contrast(accent.rgb(), *fill) >= VisibleContrast) {
            return accent;
        }
        return palette::colour(palette::windowBackground);
    }

    QPointer<QWidget> control;
    QPointer<QAbstractItemView> view;
    QPointer<FocusRing> ring;
    QPersistentModelIndex row;
    QMetaObject::Connection toggled;
    QTimer replace;
    bool byKeyboard = true;
    bool chooseColour = true;
};

} // namespace

FocusRing::FocusRing(QWidget* parent)
    : QWidget(parent), ringColour(palette::colour(palette::accent))
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FocusRing::setColour(const QColor& value)
{
    if (ringColour != value) {
        ringColour = value;
        update();
    }
}

void FocusRing::setInset(int value)
{
    if (inset != value) {
        inset = value;
        update();
    }
}

void FocusRing::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ringColour, Width));
    painter.setBrush(Qt::NoBrush);
    const qreal in = inset + Width / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), Radius - inset,
                            Radius - inset);
}

void installFocusRing()
{
    // Nothing to follow without widgets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    const QString name = QStringLiteral("focusTracker");
    if (qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        new FocusTracker(qApp);
    }
}

} // namespace quorvex::gui
