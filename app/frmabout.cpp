/*
 * Builds the About dialog in code: a banner, the version and the web site address from frmMD, and
 * an OK button that accepts the dialog.
 */
#include "frmabout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "frmMD.h"

frmabout::frmabout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("About"));
    // Only a title and a close button; there is no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* banner = new QLabel(QStringLiteral("Clinical Laboratory System"), this);
    // Each child gets a fixed object name, so findChild can look it up by name.
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setAlignment(Qt::AlignCenter);
    banner->setStyleSheet(QStringLiteral(
        "background:#1f3c88; color:white; font-size:20pt; font-weight:bold; padding:18px;"));
    auto* lines = new QLabel(
        QStringLiteral("Version %1\n\nVelmo Soft\n%2\n\nFor support, write to us through the web "
                       "site.")
            .arg(QStringLiteral(CLINLAB_VERSION), frmMD::websiteAddress()),
        this);
    lines->setObjectName(QStringLiteral("Label1"));
    lines->setAlignment(Qt::AlignCenter);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(banner);
    layout->addWidget(lines);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // The dialog takes the size its texts need in the fonts this computer has.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(420);
    // The dialog is centred on the primary screen's available area; without a primary screen it
    // keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
