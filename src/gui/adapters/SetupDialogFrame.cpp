#include "gui/adapters/SetupDialogFrame.h"

#include "gui/adapters/ScrollCaptureFilter.h"
#include "gui/ComboPopupWidth.h"
#include "gui/FocusHandOver.h"
#include "gui/FramelessDialog.h"
#include "gui/LoadingIndicator.h"
#include "gui/NoScrollFilter.h"
#include "gui/Palette.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPen>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvex::gui {

namespace {

// The field a form row's label stands for: the row's widget, or the first field in the widget or
// layout that holds it beside its buttons.
QWidget* fieldOf(QLayoutItem* item)
{
    if (item == nullptr) {
        return nullptr;
    }
    const auto isField = [](QWidget* widget) {
        return qobject_cast<QLineEdit*>(widget) != nullptr ||
               qobject_cast<QComboBox*>(widget) != nullptr ||
               qobject_cast<QAbstractItemView*>(widget) != nullptr;
    };
    if (QWidget* widget = item->widget()) {
        if (isField(widget)) {
            return widget;
        }
        if (widget->layout() != nullptr) {
            return fieldOf(widget->layout());
        }
        return nullptr;
    }
    if (QLayout* layout = item->layout()) {
        for (int at = 0; at < layout->count(); ++at) {
            if (QWidget* field = fieldOf(layout->itemAt(at))) {
                return field;
            }
        }
    }
    return nullptr;
}

// A screen reader takes the name of a field that sits in a row of its own beside a button from
// the group around it ("Authentication" for Client ID): each field is named by its row's label.
void nameFieldsByTheirLabels(QWidget* dialog)
{
    for (auto* form : dialog->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label =
                qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole) != nullptr
                                          ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                                          : nullptr);
            QWidget* field = fieldOf(form->itemAt(row, QFormLayout::FieldRole));
            if (label == nullptr || field == nullptr || !field->accessibleName().isEmpty()) {
                continue;
            }
            QString name = label->text().remove(QLatin1Char('&')).trimmed();
            if (name.endsWith(QLatin1Char(':'))) {
                name.chop(1);
            }
            field->setAccessibleName(name);
        }
    }
}

const char* const familyRules = R"(
* { outline: none; }
QScrollArea, #scrollContent, #dialogFooter { background: transparent; border: none; }
#primaryButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 10px 20px;
}
#primaryButton:hover { background-color: @accentHover; }
#primaryButton:pressed { background-color: @accentPressed; }
#primaryButton:disabled { background-color: @field; color: @textMuted; }
)";

const char* const setupRules = R"(
QLabel { color: @textSecondary; }
QGroupBox#settingsGroup {
    background-color: @panel; color: @text; border: 1px solid @field; border-radius: 12px;
    margin-top: 16px; padding: 24px 20px 20px 20px;
}
QGroupBox#settingsGroup::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 20px; padding: 4px 12px;
    background-color: @panel; color: @text; border: 1px solid @field; border-radius: 6px;
    font-weight: bold;
}
QLineEdit, QComboBox {
    background-color: @field; color: @text; border: 2px solid @border; border-radius: 6px;
    padding: 8px 12px; min-height: 20px;
}
QLineEdit:hover, QComboBox:hover { background-color: @fieldHover; border-color: @borderHover; }
QLineEdit:focus, QComboBox:focus { border-color: @accent; }
QComboBox:disabled { background-color: @panel; color: @textMuted; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 30px;
    background-color: @border; border-left: 1px solid @border;
    border-top-right-radius: 4px; border-bottom-right-radius: 4px;
}
QComboBox QAbstractItemView {
    background-color: @field; color: @text; border: 1px solid @border; padding: 0px;
    selection-background-color: @border;
}
QComboBox QAbstractItemView::item { padding: 12px 16px; border-radius: 4px; }
QPushButton {
    background-color: @field; color: @text; border: 2px solid @border; border-radius: 8px;
    font-weight: 600; padding: 8px 16px;
}
QPushButton:hover { background-color: @border; border-color: @borderHover; }
QPushButton:pressed { background-color: @borderHover; }
QPushButton:disabled { background-color: @panel; color: @textMuted; border-color: @field; }
#statusLabel { font-style: italic; }
)";

// With the focus the panel shows the ring as its border (the padding keeps the text in place).
const char* const instructionsRules =
    "QTextBrowser { background-color: @panel; color: @text; border: 1px solid @border; "
    "border-radius: 6px; padding: 8px; }\n"
    "QTextBrowser:focus { border: 2px solid @accent; padding: 7px; }";

const char* const toggleRules =
    "QPushButton { background-color: @field; border: 1px solid @border; border-radius: 12px; "
    "padding: 0px; }\n"
    "QPushButton:hover { background-color: @border; border: 1px solid @borderHover; }";

// Qt marks a link reached with Tab by a dotted hairline, which no style sheet reaches; here it
// gets the focus ring's colour and width.
class LinkFocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_TextControl_FocusIndicatorTextCharFormat) {
            if (auto* answer = qstyleoption_cast<QStyleHintReturnVariant*>(returnData)) {
                QTextCharFormat format;
                format.setProperty(QTextFormat::OutlinePen,
                                   QPen(QColor(QLatin1String(palette::accent)), 2));
                answer->variant = format;
                return 1;
            }
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A panel as tall as its text at the width the layout gives it, up to `maxHeight`, from the first
// layout on: a text browser on its own asks for a fixed size that cuts the text or leaves a gap.
class InstructionsPanel : public QTextBrowser {
public:
    InstructionsPanel(int maxHeight, QWidget* parent) : QTextBrowser(parent), maxHeight(maxHeight)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMaximumHeight(maxHeight);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const QRect inside = contentsRect();
        const int chromeWidth = rect().width() - inside.width();
        const int chromeHeight = rect().height() - inside.height();
        const std::unique_ptr<QTextDocument> text(document()->clone());
        text->setTextWidth(std::max(width - chromeWidth, 1));
        const int wanted = static_cast<int>(std::ceil(text->size().height())) + chromeHeight;
        return std::min(wanted, maxHeight);
    }

    QSize sizeHint() const override
    {
        const QSize hint = QTextBrowser::sizeHint();
        return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QTextBrowser::focusInEvent(event);
        // Tab lands on the first link (Backtab on the last) rather than on the box around them.
        if ((event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) &&
            hasLinks()) {
            QTextBrowser::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QTextBrowser::resizeEvent(event);
        // Another width wraps the text to another height.
        if (event->oldSize().width() != event->size().width()) {
            updateGeometry();
        }
    }

private:
    bool hasLinks() const
    {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (fragment.fragment().charFormat().isAnchor()) {
                    return true;
                }
            }
        }
        return false;
    }

    int maxHeight;
};

// The form lays a row out at a wrapped label's hint, not at the height its lines take at the
// width it has: a third line of status beside "Copy Link" was cut. Kept for each text and width.
void keepWrappedLinesWhole(QLabel* label)
{
    const int wanted = label->heightForWidth(label->width());
    if (label->minimumHeight() != wanted) {
        label->setMinimumHeight(wanted);
    }
}

class WrappedLinesFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->oldSize().width() != resize->size().width()) {
                keepWrappedLinesWhole(static_cast<QLabel*>(watched));
            }
        }
        return false;
    }
};

QIcon chevronIcon(bool turned)
{
    // Through QIcon, which finds the drawing for screens scaled to 200 % beside the plain one.
    QIcon drawn(QStringLiteral(":/icons/chevron.png"));
    if (!turned) {
        return drawn;
    }
    QIcon icon;
    for (const QSize& size : drawn.availableSizes()) {
        icon.addPixmap(drawn.pixmap(size, 1.0).transformed(QTransform().rotate(180)));
    }
    return icon;
}

} // namespace

SetupDialogFrame::SetupDialogFrame(QWidget* parent) : AdapterDialog(parent)
{
    setWindowFlags(FramelessDialog::frameFlags);
}

QString SetupDialogFrame::familyStyleSheet()
{
    return FramelessDialog::frameStyleSheet() + palette::themed(familyRules);
}

QString SetupDialogFrame::styleSheetText()
{
    return familyStyleSheet() + palette::themed(setupRules) + palette::comboBoxRules;
}

void SetupDialogFrame::setStatus(const QString& text, bool success)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(success ? palette::themed("color: @success")
                                       : palette::themed("color: @danger"));
    keepWrappedLinesWhole(statusLabel);
}

void SetupDialogFrame::showBrowserFailed()
{
    setStatus("Could not open a web browser. Copy Link puts the address on the clipboard.", false);
}

void SetupDialogFrame::setProfileName(const std::string& name)
{
    if (profileNameEdit) {
        profileNameEdit->setText(QString::fromStdString(name));
    }
}

void SetupDialogFrame::buildFrame(const QString& saveText)
{
    auto* outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);
    mainContainer = new QWidget(this);
    mainContainer->setObjectName("mainContainer");
    mainContainer->setAttribute(Qt::WA_StyledBackground);
    outerLayout->addWidget(mainContainer);

    auto* containerLayout = new QVBoxLayout(mainContainer);
    // Scrolled content stops inside the border and below the rounded top corners, where it
    // would paint over them; the content's own margin makes up the difference at the top.
    const int border = FramelessDialog::borderWidth;
    containerLayout->setContentsMargins(border, FramelessDialog::cornerRadius, border, 0);
    containerLayout->setSpacing(0);

    scrollArea = new QScrollArea(mainContainer);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own between the controls: Tab scrolls to each of them anyway.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollContent = new QWidget();
    scrollContent->setObjectName("scrollContent");
    contentLayout = new QVBoxLayout(scrollContent);
    contentLayout->setSpacing(20);
    contentLayout->setContentsMargins(24 - border, 24 - FramelessDialog::cornerRadius, 24 - border,
                                      24);
    scrollArea->setWidget(scrollContent);
    containerLayout->addWidget(scrollArea, 1);

    auto* footer = new QWidget(mainContainer);
    footer->setObjectName("dialogFooter");
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(24 - border, 16, 24 - border, 24);
    footerLayout->addStretch();
    cancelButton = new QPushButton("Cancel", footer);
    cancelButton->setFixedSize(120, 40);
    connect(cancelButton, &QPushButton::clicked, this, &SetupDialogFrame::onCancel);
    footerLayout->addWidget(cancelButton);
    saveButton = new QPushButton(saveText, footer);
    saveButton->setObjectName("primaryButton");
    saveButton->setFixedSize(160, 40);
    saveButton->setEnabled(false);
    connect(saveButton, &QPushButton::clicked, this, &SetupDialogFrame::onSave);
    footerLayout->addWidget(saveButton);
    containerLayout->addWidget(footer);
}

QFormLayout* SetupDialogFrame::addGroup(const QString& title)
{
    auto* group = new QGroupBox(title, scrollContent);
    group->setObjectName("settingsGroup");
    auto* form = new QFormLayout(group);
    form->setSpacing(12);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contentLayout->addWidget(group);
    return form;
}

QHBoxLayout* SetupDialogFrame::addStatusRow(QFormLayout* form)
{
    auto* row = new QHBoxLayout();
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    // Server messages end up here: never let them be taken for markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    statusLabel->installEventFilter(new WrappedLinesFilter(statusLabel));
    row->addWidget(statusLabel, 1);
    loadingIndicator = new LoadingIndicator(this);
    loadingIndicator->hide();
    row->addWidget(loadingIndicator);
    form->addRow(row);
    return row;
}

QTextBrowser* SetupDialogFrame::addInstructionsPanel(QFormLayout* form, const QString& html,
                                                     int maxHeight)
{
    instructionsPanel = new InstructionsPanel(maxHeight, this);
    instructionsPanel->setObjectName("instructionsPanel");
    // Made after the panel, the dialog's child outlives it: a widget must not outlive its style.
    auto* linkFocus = new LinkFocusStyle;
    linkFocus->setParent(this);
    instructionsPanel->setStyle(linkFocus);
    instructionsPanel->setOpenExternalLinks(true);
    instructionsPanel->setHtml(html);
    instructionsPanel->setStyleSheet(palette::themed(instructionsRules));
    installScrollCaptureFilter(instructionsPanel);
    form->addRow(instructionsPanel);
    return instructionsPanel;
}

QPushButton* SetupDialogFrame::addInstructionsToggle()
{
    instructionsToggle = new QPushButton(this);
    instructionsToggle->setFixedSize(24, 24);
    instructionsToggle->setCursor(Qt::PointingHandCursor);
    instructionsToggle->setToolTip("Show configuration instructions");
    // Without text of its own the button would borrow its form row's label.
    instructionsToggle->setAccessibleName("Show configuration instructions");
    instructionsToggle->setIcon(chevronIcon(false));
    instructionsToggle->setIconSize(QSize(12, 12));
    instructionsToggle->setStyleSheet(palette::themed(toggleRules));
    connect(instructionsToggle, &QPushButton::clicked, this,
            &SetupDialogFrame::toggleInstructionsPanel);
    return instructionsToggle;
}

void SetupDialogFrame::finishFrame()
{
    contentLayout->addStretch();
    installNoScrollFilter(this);
    installComboPopupWidth(this);
    nameFieldsByTheirLabels(this);
    // Return in a field must not press whichever button last had the focus (the instructions
    // toggle, Connect): these dialogs have no default button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The footer was made first; Tab reaches it after the last field.
    QWidget* last = nullptr;
    for (QWidget* widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if (widget != cancelButton && widget != saveButton &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            last = widget;
        }
    }
    if (last) {
        setTabOrder(last, cancelButton);
        setTabOrder(cancelButton, saveButton);
    }
    // Typing starts with the profile's name.
    if (profileNameEdit) {
        profileNameEdit->setFocus();
    }
}

void SetupDialogFrame::startBusy()
{
    loadingIndicator->start();
}

void SetupDialogFrame::stopBusy()
{
    loadingIndicator->stop();
}

QPointer<QWidget> SetupDialogFrame::holdFocus(std::span<QWidget* const> controls)
{
    QWidget* focused = handFocusOn(controls);
    if (focused) {
        focusStandIn = focusWidget();
        if (focusStandIn == focused) {
            // Nothing else is on: the dialog holds it rather than Qt handing it down the form.
            setFocus(Qt::OtherFocusReason);
            focusStandIn = this;
        }
    }
    return focused;
}

void SetupDialogFrame::giveFocusBack(const QPointer<QWidget>& control)
{
    QWidget* now = focusWidget();
    if (control && control->isEnabled() && (!now || now == this || now == focusStandIn)) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

void SetupDialogFrame::bringIntoView(std::initializer_list<QWidget*> controls)
{
    // The texts and states just set may have changed heights the scroll area has not yet seen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QRect wanted;
    for (QWidget* control : controls) {
        wanted |= QRect(control->mapTo(scrollContent, QPoint(0, 0)), control->size());
    }
    const int lowest = wanted.bottom();
    wanted |= QRect(statusLabel->mapTo(scrollContent, QPoint(0, 0)), statusLabel->size());
    const int margin = contentLayout->spacing();
    QScrollBar* bar = scrollArea->verticalScrollBar();
    const int height = scrollArea->viewport()->height();
    const int top = bar->value();
    if (wanted.top() - margin >= top && wanted.bottom() + margin <= top + height) {
        return;
    }
    if (wanted.height() + 2 * margin <= height) {
        // The least move that shows them all.
        bar->setValue(wanted.top() - margin < top ? wanted.top() - margin
                                                  : wanted.bottom() + margin - height);
    } else {
        bar->setValue(lowest + margin - height);
    }
}

void SetupDialogFrame::toggleInstructionsPanel()
{
    if (!instructionsPanel) {
        return;
    }
    // isHidden rather than isVisible: the answer must not depend on the dialog being shown.
    const bool opening = instructionsPanel->isHidden();
    instructionsPanel->setVisible(opening);
    if (instructionsToggle) {
        instructionsToggle->setIcon(chevronIcon(opening));
    }
}

void SetupDialogFrame::showEvent(QShowEvent* event)
{
    AdapterDialog::showEvent(event);
    placeOnScreen(this);
}

void SetupDialogFrame::done(int result)
{
    stopListings();
    AdapterDialog::done(result);
}

void SetupDialogFrame::onCancel()
{
    reject();
}

} // namespace quorvex::gui
