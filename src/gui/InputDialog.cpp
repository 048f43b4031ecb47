/*
 * Asks for a line or block of text before a submission, optionally with a screenshot preview strip
 * and a profile badge that a configurable shortcut cycles through. The constructor builds every
 * widget once. Setters then change the prompt, text, image, profiles and length bounds. Each text
 * change runs validateInput, which refreshes the counter and enables Submit only while the trimmed
 * text is within [minLength, maxLength]. Cycle keys arrive either through the field's event filter
 * or through the dialog's own keyPressEvent; both paths share isCycleStep and cycleProfile. Submit
 * and Retake record currentAction before accepting, so the caller can read it together with text()
 * and currentProfile().
 */
#include "gui/InputDialog.h"

#include "gui/ElidedLabel.h"
#include "gui/Palette.h"
#include "gui/ShortcutCaptureWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// The strip's height in logical pixels; previewExtraHeight is the amount setImage adds to or
// removes from the dialog's fixed height.
constexpr int previewHeight = 120;
constexpr int previewExtraHeight = 130;

// The @names are filled in by palette::themed, and the selectors match the object names that
// setupUi gives each widget. The QTextEdit rule narrows the padding for the multi-line field only.
const char* const styleSheetText = R"(
#dialogTitle { font-size: 18px; font-weight: bold; color: @text; padding-bottom: 4px; }
#profileLabel {
    background-color: @field; border-radius: 6px; font-size: 13px; color: @accent;
    padding: 4px 10px;
}
#promptLabel { font-size: 14px; color: @textSecondary; }
#inputField {
    background-color: @field; border: 2px solid @border; border-radius: 8px; font-size: 14px;
    color: @text; selection-background-color: @accent; padding: 10px 12px;
}
QTextEdit#inputField { padding: 8px 10px; }
#inputField:focus { border: 2px solid @accent; }
#charCountLabel { font-size: 11px; color: @textMuted; }
#submitButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 8px 16px;
}
#submitButton:hover { background-color: @accentHover; }
#submitButton:pressed { background-color: @accentPressed; }
#submitButton:disabled { background-color: @field; color: @textMuted; }
#cancelButton {
    background-color: transparent; color: @textSecondary; border: 2px solid @border; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 8px 16px;
}
#cancelButton:hover { background-color: @field; border: 2px solid @textMuted; }
#cancelButton:pressed { background-color: @border; }
#retakeButton {
    background-color: transparent; color: @warning; border: 2px solid @warning; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 8px 16px;
}
#retakeButton:hover { background-color: @warning; color: @windowBackground; }
#retakeButton:pressed { background-color: @warningHover; color: @windowBackground; }
)";

// Both the main Return key and the keypad Enter key count.
bool isReturnKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumSize(100, 36);
    return button;
}

} // namespace

// multiLine is fixed for the dialog's lifetime: it decides which editor exists and whether the
// base height is 300 or 220.
InputDialog::InputDialog(QWidget* parent, bool multiLine)
    : FramelessDialog(parent), multiLine(multiLine)
{
    setupUi();
    setStyleSheet(frameStyleSheet() + palette::themed(styleSheetText));
    setWindowFlags(frameFlags);
    setFixedSize(500, multiLine ? 300 : 220);
}

InputDialog::~InputDialog() = default;

void InputDialog::setupUi()
{
    QWidget* container = addMainContainer();

    // Kept as a member so that setImage can later insert the preview at index 1, between the
    // header and the prompt.
    contentLayout = new QVBoxLayout(container);
    contentLayout->setContentsMargins(24, 20, 24, 20);
    contentLayout->setSpacing(16);

    auto* headerLayout = new QHBoxLayout();
    headerLayout->setSpacing(12);
    dialogTitle = new QLabel("Quorvex", container);
    dialogTitle->setObjectName("dialogTitle");
    dialogTitle->setTextFormat(Qt::PlainText);
    headerLayout->addWidget(dialogTitle);
    headerLayout->addStretch();
    // Stays hidden until setProfiles supplies a non-empty list.
    profileLabel = new ElidedLabel(container);
    profileLabel->setObjectName("profileLabel");
    profileLabel->hide();
    headerLayout->addWidget(profileLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
    contentLayout->addLayout(headerLayout);

    promptLabel = new QLabel("Describe the issue:", container);
    promptLabel->setObjectName("promptLabel");
    promptLabel->setTextFormat(Qt::PlainText);
    promptLabel->setWordWrap(true);
    contentLayout->addWidget(promptLabel);

    // Rich text is refused, and Tab moves focus instead of inserting a tab. QTextEdit has no
    // returnPressed, so the event filter turns Return into a submit.
    if (multiLine) {
        textEdit = new QTextEdit(container);
        textEdit->setObjectName("inputField");
        textEdit->setMinimumHeight(100);
        textEdit->setAcceptRichText(false);
        textEdit->setTabChangesFocus(true);
        textEdit->installEventFilter(this);
        connect(textEdit, &QTextEdit::textChanged, this, &InputDialog::validateInput);
        contentLayout->addWidget(textEdit);
    } else {
        lineEdit = new QLineEdit(container);
        lineEdit->setObjectName("inputField");
        lineEdit->setMinimumHeight(40);
        // Only for the profile-cycle key: Return arrives through returnPressed.
        lineEdit->installEventFilter(this);
        connect(lineEdit, &QLineEdit::textChanged, this, &InputDialog::validateInput);
        connect(lineEdit, &QLineEdit::returnPressed, this, &InputDialog::onSubmit);
        contentLayout->addWidget(lineEdit);
    }
    // A screen reader names the field by the prompt above it.
    promptLabel->setBuddy(inputField());

    charCountLabel = new QLabel("0 characters", container);
    charCountLabel->setObjectName("charCountLabel");
    charCountLabel->setTextFormat(Qt::PlainText);
    charCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    contentLayout->addWidget(charCountLabel);

    auto* buttonLayout = new QHBoxLayout();
    buttonLayout->setSpacing(12);
    retakeButton = makeButton("Retake", "retakeButton", container);
    connect(retakeButton, &QPushButton::clicked, this, &InputDialog::onRetake);
    buttonLayout->addWidget(retakeButton);
    buttonLayout->addStretch();
    cancelButton = makeButton("Cancel", "cancelButton", container);
    // Cancel rejects directly and leaves currentAction untouched.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    buttonLayout->addWidget(cancelButton);
    submitButton = makeButton("Submit", "submitButton", container);
    submitButton->setDefault(true);
    connect(submitButton, &QPushButton::clicked, this, &InputDialog::onSubmit);
    buttonLayout->addWidget(submitButton);
    contentLayout->addLayout(buttonLayout);

    // Brings the counter and Submit's enabled state in line with the empty field and the current
    // bounds.
    validateInput();
}

// Exactly one of the two editors is created, so this returns whichever one exists.
QWidget* InputDialog::inputField() const
{
    if (textEdit) {
        return textEdit;
    }
    return lineEdit;
}

void InputDialog::setPrompt(const QString& prompt)
{
    promptLabel->setText(prompt);
}

void InputDialog::setText(const QString& text)
{
    if (textEdit) {
        textEdit->setPlainText(text);
    } else {
        lineEdit->setText(text);
    }
    validateInput();
}

QString InputDialog::text() const
{
    // Trimmed, so the bounds and the caller both ignore leading and trailing whitespace; for
    // example, "  " counts as 0 characters.
    return (textEdit ? textEdit->toPlainText() : lineEdit->text()).trimmed();
}

// Example from the single-line base of 220: the first image raises the height to 350, a second
// image keeps it at 350, and a null pixmap brings it back to 220.
void InputDialog::setImage(const QPixmap& image)
{
    // The fixed height carries the preview's room exactly while the preview is shown, so that
    // repeated calls neither stack up nor leave an empty gap.
    const bool previewShown = imagePreview && !imagePreview->isHidden();
    if (image.isNull()) {
        if (previewShown) {
            imagePreview->hide();
            setFixedSize(width(), height() - previewExtraHeight);
        }
        return;
    }
    if (!imagePreview) {
        imagePreview = new QLabel(this);
        imagePreview->setAlignment(Qt::AlignCenter);
        imagePreview->setStyleSheet(
            palette::themed("border: 1px solid @border; border-radius: 4px;"));
        // Its pixels and the one-pixel border, not less: the strip is never cut.
        imagePreview->setMinimumHeight(previewHeight + 2);
        contentLayout->insertWidget(1, imagePreview);
    }
    // The strip is previewHeight logical pixels high whatever the capture's own pixel ratio (a
    // capture at 200 % comes with ratio 2), drawn sharp at the screen's ratio.
    const qreal ratio = devicePixelRatioF();
    // Example at screen ratio 1.5: the strip is scaled to qRound(180) = 180 device pixels high,
    // and the ratio makes it 120 logical pixels.
    QPixmap strip = image.scaledToHeight(qRound(previewHeight * ratio), Qt::SmoothTransformation);
    strip.setDevicePixelRatio(ratio);
    imagePreview->setPixmap(strip);
    imagePreview->show();
    if (!previewShown) {
        setFixedSize(width(), height() + previewExtraHeight);
    }
}

// currentProfileIndex is kept as it is; if it now lies outside the new list, the badge shows "No
// Profile".
void InputDialog::setProfiles(std::vector<ProfileChoice> choices)
{
    profiles = std::move(choices);
    updateProfileLabel();
}

// A name that is not in the list leaves the index at -1, which shows as "No Profile" with a
// counter of 0.
void InputDialog::setCurrentProfile(const QString& profileName)
{
    currentProfileIndex = -1;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (profiles[i].profileName == profileName) {
            currentProfileIndex = static_cast<int>(i);
            break;
        }
    }
    updateProfileLabel();
}

QString InputDialog::currentProfile() const
{
    if (currentProfileIndex < 0 || currentProfileIndex >= static_cast<int>(profiles.size())) {
        return {};
    }
    return profiles[static_cast<std::size_t>(currentProfileIndex)].profileName;
}

void InputDialog::setCycleShortcut(const ShortcutConfig& shortcut)
{
    cycleShortcut = shortcut;
}

// One-way: passing false changes nothing, and nothing here restores the normal title or button
// text.
void InputDialog::setEditMode(bool editMode)
{
    if (!editMode) {
        return;
    }
    dialogTitle->setText("Redo Submission");
    dialogTitle->setStyleSheet(palette::themed("color: @attention; font-weight: bold;"));
    submitButton->setText("Update");
}

void InputDialog::setRetakeVisible(bool visible)
{
    showRetake = visible;
    retakeButton->setVisible(visible);
}

void InputDialog::setPlace(const RegionPlace& region)
{
    place = region;
    // Made on that screen: a window cannot move to another X screen once it is shown there.
    if (place.screen) {
        setScreen(place.screen);
    }
}

// With a screen given, the dialog is placed over the recorded area on that screen; otherwise the
// base class's placement applies.
void InputDialog::placeWhenShown()
{
    if (place.screen) {
        placeOver(this, place.screen, place.area);
    } else {
        FramelessDialog::placeWhenShown();
    }
}

void InputDialog::setMinLength(int length)
{
    minLength = length;
    validateInput();
}

void InputDialog::setMaxLength(int length)
{
    maxLength = length;
    validateInput();
}

bool InputDialog::lengthAccepted() const
{
    // QString::size counts UTF-16 code units of the trimmed text.
    const auto length = text().size();
    return length >= minLength && length <= maxLength;
}

void InputDialog::validateInput()
{
    const auto length = text().size();
    // For example, 1 gives "1 character", while 0 or 2 give "0 characters" and "2 characters".
    charCountLabel->setText(
        QStringLiteral("%1 character%2").arg(length).arg(length == 1 ? "" : "s"));
    submitButton->setEnabled(lengthAccepted());
}

void InputDialog::onSubmit()
{
    // Return reaches this slot directly, so it gets the same bounds as the Submit button.
    if (!lengthAccepted()) {
        return;
    }
    currentAction = InputDialogAction::Submit;
    accept();
}

// Both Retake and Submit end in accept, so the caller tells them apart by currentAction, not by
// the dialog's result code.
void InputDialog::onRetake()
{
    currentAction = InputDialogAction::Retake;
    emit retakeRequested();
    accept();
}

// Ctrl and Alt must match the shortcut exactly. Shift is required only when the shortcut includes
// it; an extra Shift is tolerated, because cycleProfile reads it as stepping backwards.
bool InputDialog::isCycleStep(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::ControlModifier) != cycleShortcut.ctrl ||
        modifiers.testFlag(Qt::AltModifier) != cycleShortcut.alt) {
        return false;
    }
    if (cycleShortcut.shift && !modifiers.testFlag(Qt::ShiftModifier)) {
        return false;
    }
    // Matched as the editor recorded it, so every combination it accepts works here.
    return ShortcutCaptureWidget::keyOf(event) == cycleShortcut.key;
}

void InputDialog::cycleProfile(const QKeyEvent* event)
{
    const int count = static_cast<int>(profiles.size());
    if (count == 0) {
        return;
    }
    // Shift means backwards only when it is not already part of the shortcut. Backwards adds count
    // - 1 modulo count: with 3 profiles, going back from 0 gives 2 and going forward from 2 gives
    // 0. From an invalid index, forwards starts at 0 and backwards at count - 1.
    const bool backwards = !cycleShortcut.shift && event->modifiers().testFlag(Qt::ShiftModifier);
    if (currentProfileIndex < 0 || currentProfileIndex >= count) {
        currentProfileIndex = backwards ? count - 1 : 0;
    } else {
        currentProfileIndex = (currentProfileIndex + (backwards ? count - 1 : 1)) % count;
    }
    updateProfileLabel();
    emit profileChanged(currentProfile());
}

void InputDialog::updateProfileLabel()
{
    if (profiles.empty()) {
        profileLabel->hide();
        return;
    }
    const int count = static_cast<int>(profiles.size());
    const bool valid = currentProfileIndex >= 0 && currentProfileIndex < count;
    // The name shown falls back from the display name to the profile name, then to "Local Only"
    // when both are empty.
    QString label = "No Profile";
    if (valid) {
        const ProfileChoice& choice = profiles[static_cast<std::size_t>(currentProfileIndex)];
        label = !choice.displayName.isEmpty()   ? choice.displayName
                : !choice.profileName.isEmpty() ? choice.profileName
                                                : QStringLiteral("Local Only");
    }
    // A long name gives way to the counter, which tells where the cycle stands.
    QString counter;
    if (count > 1) {
        // For example, index 1 of 3 gives " (2/3)" and an invalid index gives " (0/3)". A single
        // profile gets no counter.
        counter = QStringLiteral(" (%1/%2)").arg(valid ? currentProfileIndex + 1 : 0).arg(count);
    }
    profileLabel->setElidedText(label, counter);
    profileLabel->show();
}

bool InputDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the input field are examined here; everything else goes to the base
    // filter.
    if (event->type() == QEvent::KeyPress && watched == inputField()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (textEdit && isReturnKey(key)) {
            if (key->modifiers().testFlag(Qt::ShiftModifier)) {
                // Returning false lets QTextEdit insert the line break itself.
                return false; // a line break
            }
            onSubmit();
            return true;
        }
        // In the field a shortcut made of a bare letter or digit is typing, not a cycle step.
        const bool notTyping =
            cycleShortcut.ctrl || cycleShortcut.alt || cycleShortcut.key == ShortcutConfig::TabKey;
        // A key of 0 means no cycle shortcut is set.
        if (cycleShortcut.key != 0 && notTyping && isCycleStep(key)) {
            cycleProfile(key);
            return true;
        }
    }
    return FramelessDialog::eventFilter(watched, event);
}

void InputDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is handled here explicitly so that it always rejects, before any cycle check.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // This path catches key presses that reach the dialog itself, for example while a button has
    // focus. There a bare-letter shortcut can cycle, because nobody is typing.
    if (cycleShortcut.key == 0 || !isCycleStep(event)) {
        FramelessDialog::keyPressEvent(event);
        return;
    }
    cycleProfile(event);
}

void InputDialog::showEvent(QShowEvent* event)
{
    FramelessDialog::showEvent(event);
    // Focus moves to the field every time the dialog is shown, so typing can start at once.
    if (QWidget* field = inputField()) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace quorvex::gui
