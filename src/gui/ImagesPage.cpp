#include "ImagesPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvex::gui {

ImagesPage::ImagesPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("The gallery is not available yet."), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

ImagesPage::~ImagesPage() = default;

void ImagesPage::refresh() {}

void ImagesPage::setProvider(quorvex::Provider* newProvider)
{
    provider = newProvider;
}

void ImagesPage::onUploadFinished(const QString& screenshotId, bool success)
{
    Q_UNUSED(screenshotId);
    Q_UNUSED(success);
}

} // namespace quorvex::gui
