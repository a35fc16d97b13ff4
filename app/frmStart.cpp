#include "frmStart.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "WorkstationFiles.h"
#include "app/shared/FlexGrid.h"
#include "app/shared/Messages.h"
#include "db/DbError.h"

frmStart::frmStart(std::function<void()> proceed, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool),
      proceed_(std::move(proceed)) {
    setObjectName(QStringLiteral("frmStart"));
    endProgram = [](int code) { QCoreApplication::exit(code); };
    setFixedSize(twipsToPixels(8580), twipsToPixels(5295));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "frmStart { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1f3c88, "
        "stop:1 #0b1a40); } QLabel { color:white; }"));

    auto label = [this](const char* name, const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(x, y);
        return l;
    };
    Label10 = label("Label10", QStringLiteral("Clinical"), 40, 60);
    Label5 = label("Label5", QStringLiteral("Lab"), 40, 120);
    for (QLabel* l : {Label10, Label5}) {
        l->setStyleSheet(QStringLiteral("font-size:36pt; font-weight:bold;"));
        l->adjustSize();
    }
    Label4 =
        label("Label4", QStringLiteral("Version : ") + QStringLiteral(CLINLAB_VERSION), 40, 200);
    Label4->adjustSize();
    Label1 = label("Label1", QStringLiteral("Loading."), 40, height() - 60);
    Label1->setFixedWidth(90);
    Label2 = label("Label2", QStringLiteral("."), 130, height() - 60);
    Label3 = label("Label3", QStringLiteral("/"), 140, height() - 60);
    Label3->setFixedWidth(20);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &frmStart::onTimer1Timer);
    counter_ = 0;
}

void frmStart::onTimer1Timer() {
    const int n = counter_;
    Label2->setText(Label2->text() + QLatin1Char('.'));
    Label2->adjustSize();
    Label3->move(Label2->x() + Label2->width(), Label3->y());
    static const char* const signs[] = {"|", "/", "--", "\\"};
    Label3->setText(QString::fromLatin1(signs[n % 4]));
    if (n % 10 == 0 && n < 30) {
        Label1->setText(QStringLiteral("Loading "));
        Label2->clear();
        Label3->clear();
    }
    ++counter_;
    if (n == 29) {
        Label1->setText(QStringLiteral("Complete"));
        Label3->hide();
    }
    if (counter_ > 30) {
        Label3->clear();
        goOnToLogin();
    }
}

void frmStart::goOnToLogin() {
    Timer1->stop();
    QString failure;
    try {
        proceed_();
    } catch (const StartupError& e) {
        failure = QString::number(e.number) + QStringLiteral("  ") + e.description;
    } catch (const DbError& e) {
        failure = QStringLiteral("0  ") + e.message();
    } catch (const std::exception& e) {
        failure = QStringLiteral("0  ") + QString::fromLocal8Bit(e.what());
    }
    if (!failure.isEmpty()) {
        Messages::critical(nullptr, failure, QStringLiteral("Data Validation"));
        close();
        endProgram(1);
        return;
    }
    close();
}
