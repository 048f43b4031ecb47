#include "gui/ApplicationTheme.h"

#include "gui/FocusRing.h"
#include "gui/Palette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QHelpEvent>
#include <QLatin1String>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>

namespace quorvex::gui {

namespace {

using palette::colour;

// Apart from typed text, and readable on a hovered field too.
constexpr const char* placeholderColour = palette::textSecondary;

// About sixty characters: a line the eye follows across.
constexpr int ToolTipLineWidth = 420;

// `text` broken into lines of at most `width` pixels in `font`, between words where it can.
QString brokenIntoLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (piece.endsWith(QLatin1Char(' '))) {
                piece.chop(1);
            }
            lines << piece;
            any = true;
        }
        layout.endLayout();
        if (!any) {
            lines << QString();
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Qt wraps only a rich tooltip, and then at a width of its own guessing, so a long plain one ran
// on as one line past the window. This shows every tooltip, a widget's or a list row's, broken
// into lines of a reading width, literally (as text, whatever markup it seems to hold).
class ToolTipWrap : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        QString text = widget->toolTip();
        if (text.isEmpty()) {
            auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
            if (view == nullptr || view->viewport() != widget) {
                return false;
            }
            text = view->indexAt(help->pos()).data(Qt::ToolTipRole).toString();
        }
        if (Qt::mightBeRichText(text)) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        if (text.isEmpty()) {
            return false;
        }
        const QString lines = brokenIntoLines(text, QToolTip::font(), ToolTipLineWidth);
        QToolTip::showText(
            help->globalPos(),
            QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(lines.toHtmlEscaped()),
            widget, {}, widget->toolTipDuration());
        return true;
    }
};

// A style sheet that gives a field a text colour makes its placeholder that colour at half
// strength (3.4:1 on a field), and Qt 6.4 has no property to say otherwise: each field takes the
// placeholder colour back whenever its style has given it a palette.
class PlaceholderColour : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Polish || event->type() == QEvent::PaletteChange) &&
            (qobject_cast<QLineEdit*>(watched) != nullptr ||
             qobject_cast<QComboBox*>(watched) != nullptr ||
             qobject_cast<QTextEdit*>(watched) != nullptr ||
             qobject_cast<QPlainTextEdit*>(watched) != nullptr)) {
            auto* field = static_cast<QWidget*>(watched);
            const QColor wanted = colour(placeholderColour);
            if (field->palette().color(QPalette::Active, QPalette::PlaceholderText) != wanted) {
                QPalette changed = field->palette();
                changed.setColor(QPalette::Active, QPalette::PlaceholderText, wanted);
                changed.setColor(QPalette::Inactive, QPalette::PlaceholderText, wanted);
                changed.setColor(QPalette::Disabled, QPalette::PlaceholderText,
                                 colour(palette::textMuted));
                field->setPalette(changed);
            }
        }
        return false;
    }
};

} // namespace

QPalette applicationPalette()
{
    QPalette result;
    const auto set = [&result](QPalette::ColorRole role, const char* value) {
        result.setColor(role, colour(value));
    };
    set(QPalette::Window, palette::windowBackground);
    set(QPalette::WindowText, palette::text);
    set(QPalette::Base, palette::field);
    set(QPalette::AlternateBase, palette::panel);
    set(QPalette::Text, palette::text);
    set(QPalette::PlaceholderText, placeholderColour);
    set(QPalette::Button, palette::field);
    set(QPalette::ButtonText, palette::text);
    set(QPalette::BrightText, palette::selectionTextActive);
    set(QPalette::ToolTipBase, palette::panel);
    set(QPalette::ToolTipText, palette::text);
    set(QPalette::Highlight, palette::border);
    set(QPalette::HighlightedText, palette::text);
    set(QPalette::Link, palette::accent);
    set(QPalette::LinkVisited, palette::accentHover);
    // The bevels Qt's styles shade with, lightest to darkest.
    set(QPalette::Light, palette::borderHover);
    set(QPalette::Midlight, palette::border);
    set(QPalette::Mid, palette::fieldHover);
    set(QPalette::Dark, palette::sidebar);
    set(QPalette::Shadow, palette::backdrop);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        result.setColor(QPalette::Disabled, role, colour(palette::textMuted));
    }
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button}) {
        result.setColor(QPalette::Disabled, role, colour(palette::panel));
    }
    result.setColor(QPalette::Disabled, QPalette::Highlight, colour(palette::field));
    return result;
}

void installApplicationTheme()
{
    const QPalette theme = applicationPalette();
    QApplication::setPalette(theme);
    QToolTip::setPalette(theme);
    qApp->setStyleSheet(palette::windowRules());
    // Once, however often the theme is installed.
    const QString wrapName = QStringLiteral("toolTipWrap");
    if (qApp->findChild<QObject*>(wrapName, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* wrap = new ToolTipWrap(qApp);
        wrap->setObjectName(wrapName);
        qApp->installEventFilter(wrap);
        auto* placeholders = new PlaceholderColour(qApp);
        qApp->installEventFilter(placeholders);
    }
    installFocusRing();
}

} // namespace quorvex::gui
