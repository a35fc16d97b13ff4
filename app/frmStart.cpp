/*
 * Shows a splash that counts timer ticks with dots and a spinning sign, then calls proceed once.
 * On success it closes quietly; on failure it reports the error and ends the program through
 * endProgram. onTimer1Timer drives the count, and goOnToLogin stops the timer before proceeding.
 */
#include "frmStart.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "WorkstationFiles.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "db/DbError.h"
#include "ui_frmStart.h"

frmStart::frmStart(std::function<void()> proceed, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool),
      ui(std::make_unique<Ui::frmStart>()),
      proceed_(std::move(proceed)) {
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    endProgram = [](int code) { QCoreApplication::exit(code); };
    setFixedSize(twipsToPixels(8580), twipsToPixels(5295));
    ui->Label4->setText(QStringLiteral("Version : ") + QStringLiteral(CLINLAB_VERSION));
    ui->Label4->adjustSize();
    ui->Label1->setText(QStringLiteral("Loading."));
    // The three status labels sit 60 pixels above the bottom of the fixed-size window.
    for (QLabel* l : {ui->Label1, ui->Label2, ui->Label3}) l->move(l->x(), height() - 60);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The timer is created stopped; the constructor does not start it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &frmStart::onTimer1Timer);
    counter_ = 0;
}

frmStart::~frmStart() = default;

void frmStart::onTimer1Timer() {
    const int n = counter_;
    ui->Label2->setText(ui->Label2->text() + QLatin1Char('.'));
    ui->Label2->adjustSize();
    ui->Label3->move(ui->Label2->x() + ui->Label2->width(), ui->Label3->y());
    // The sign cycles every four ticks. At n 0, 10 and 20 the row restarts, so the dots clear
    // after every ten ticks.
    static const char* const signs[] = {"|", "/", "--", "\\"};
    ui->Label3->setText(QString::fromLatin1(signs[n % 4]));
    if (n % 10 == 0 && n < 30) {
        ui->Label1->setText(QStringLiteral("Loading "));
        ui->Label2->clear();
        ui->Label3->clear();
    }
    ++counter_;
    if (n == 29) {
        ui->Label1->setText(QStringLiteral("Complete"));
        ui->Label3->hide();
    }
    // counter_ passes 30 only after the tick with n 30, the 31st, and that tick moves on.
    if (counter_ > 30) {
        ui->Label3->clear();
        goOnToLogin();
    }
}

void frmStart::goOnToLogin() {
    // The timer stops first, so no further tick can call this again while proceed_ runs.
    Timer1->stop();
    QString failure;
    try {
        proceed_();
    } catch (const StartupError& e) {
        // The message gives the error number, two spaces and the text; errors without a number
        // show 0.
        failure = QString::number(e.number) + QStringLiteral("  ") + e.description;
    } catch (const DbError& e) {
        failure = QStringLiteral("0  ") + e.message();
    } catch (const std::exception& e) {
        failure = QStringLiteral("0  ") + QString::fromLocal8Bit(e.what());
    }
    if (!failure.isEmpty()) {
        Messages::critical(nullptr, failure, QStringLiteral("Data Validation"));
        // The splash closes before endProgram(1), which by default exits the event loop with code
        // 1.
        close();
        endProgram(1);
        return;
    }
    close();
}
