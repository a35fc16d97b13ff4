/*
 * Gives each test its own workstation in a temporary folder. The session's paths sit under that
 * folder, and the main window frmMD records URL opens and program ends instead of performing them.
 * A database is opened on first use. Helpers write users and their per-section rights straight
 * into the usr and UsrRight tables, drive the login window through its widgets, find open windows
 * through the window registry, and read or write workstation files under the session's paths.
 */
#include "AppFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "admin/Passwords.h"
#include "app/WorkstationFiles.h"
#include "db/DataSource.h"

// Members are built in declaration order: the temporary folder exists before the session takes its
// path, and the session and registry exist before the window that uses them.
AppFixture::AppFixture()
    : session_(Paths::under(dir_.path()), Paths::workstationName()),
      md_(std::make_unique<frmMD>(session_, registry_)) {
    md_->openUrl = [this](const QUrl& url) { openedUrls_ << url; };
    md_->endProgram = [this] { ++endCalls_; };
    md_->resize(1400, 950);
}

// db_ is declared last, so by default it would be destroyed first, while the window and session
// still referred to it. Resetting the window, then detaching the database from the session, then
// closing it, reverses that order.
AppFixture::~AppFixture() {
    md_.reset();
    session_.setDatabase(nullptr);
    db_.reset();
}

Database& AppFixture::db() {
    // Opened lazily, under the computer's own name as server and in the session's data folder, so
    // the login opens the same database the users were written to.
    if (!db_)
        db_ = DataSource::openAndPrepare(DataSource::fromServerName(
            Paths::computerName(), Paths::computerName(), session_.paths().dataFolder(), true));
    return *db_;
}

QMap<int, QString> AppFixture::allRights() {
    QMap<int, QString> r;
    // Sections 1 to 9 each get all five letters.
    for (int s = 1; s <= 9; ++s) r.insert(s, QStringLiteral("VSEDR"));
    return r;
}

void AppFixture::addUser(int id, const QString& name, const QString& password,
                         const QMap<int, QString>& rights) {
    db().exec(QStringLiteral("insert into usr (USRID, Name, PW) values (?,?,?)"),
              {id, name, password});
    // Every section gets a row, even one missing from rights; those rows hold only zeros.
    for (int s = 1; s <= 9; ++s) {
        const QString f = rights.value(s);
        // Each letter sets one column to 1: for "VS", Viw and Sav are 1 and Edt, Dlt and Rpt are
        // 0.
        auto has = [&f](char c) { return f.contains(QLatin1Char(c)) ? 1 : 0; };
        db().exec(QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                                 "values (?,?,?,?,?,?,?)"),
                  {id, s, has('V'), has('S'), has('E'), has('D'), has('R')});
    }
}

frmLogin* AppFixture::showLogin() {
    md_->show();
    md_->showLogin();
    return login();
}

frmLogin* AppFixture::login() const {
    return qobject_cast<frmLogin*>(registry_.find(QStringLiteral("frmLogin")));
}

frmMain* AppFixture::home() const {
    return qobject_cast<frmMain*>(registry_.find(QStringLiteral("frmMain")));
}

void AppFixture::pressLogin(const QString& name, const QString& password) {
    // An open login window is reused; otherwise the main window is shown and the login opened.
    frmLogin* w = login() ? login() : showLogin();
    w->ui->Text2->setText(name);
    w->ui->Text3->setText(password);
    w->ui->Command1->click();
}

frmMain* AppFixture::loginWith(const QMap<int, QString>& rights) {
    // Always user 1 named "Tech". Home is null when the login did not reach frmMain.
    addUser(1, QStringLiteral("Tech"), QStringLiteral("pw"), rights);
    pressLogin(QStringLiteral("Tech"), QStringLiteral("pw"));
    return home();
}

void AppFixture::registerProbe(const QString& name) {
    // The factory appends the name each time the registry creates the window, so opened_ lists
    // every opening in order.
    registry_.registerWindow(name, [this, name] {
        opened_ << name;
        auto* w = new QWidget;
        w->setObjectName(name);
        return w;
    });
}

QString AppFixture::fileText(const char* file) const {
    QFile f(WorkstationFiles(session_.paths()).path(file));
    // An unreadable file reads as "<missing>", so assertions show that rather than empty text.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromLocal8Bit(f.readAll());
}

void AppFixture::writeFile(const char* file, const QByteArray& bytes) const {
    // The lab folder is created first, so the file can be written in a fresh workstation.
    QDir().mkpath(session_.paths().labFolder());
    QFile f(WorkstationFiles(session_.paths()).path(file));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}
