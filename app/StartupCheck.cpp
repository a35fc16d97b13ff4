/*
 * Reports, for an unattended smoke test, whether a normal start reached the login window and what
 * it left on disk and in the database. The constructor records every file under the system, data
 * and picture folders. report() lists those folders again and marks each file as kept or created
 * against that record, so the check must be constructed before the start writes anything. It then
 * builds the connection that the login's server box names, the same way the login button does, and
 * tries to open it. It returns 0 only when that database opens.
 */
#include "StartupCheck.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTextStream>

#include "LoginLogic.h"
#include "WorkstationFiles.h"
#include "db/DataSource.h"
#include "db/DbError.h"
#include "frmLogin.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLogin.h"

StartupCheck::StartupCheck(const Paths& paths) : paths_(paths) {
    const QStringList files = filesNow();
    // Stored as a set so that report() can look up each current path directly.
    before_ = QSet<QString>(files.begin(), files.end());
}

QStringList StartupCheck::filesNow() const {
    QStringList files;
    for (const QString& folder :
         {paths_.systemFolder(), paths_.dataFolder(), paths_.pictureFolder()}) {
        // Hidden files are counted too, and every subfolder is walked.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    // The three folders may overlap, so a file reached twice is listed once. Sorting gives the
    // report the same order on every run.
    files.removeDuplicates();
    files.sort();
    return files;
}

int StartupCheck::report(Session& session, const WindowRegistry& registry, QTextStream& out) const {
    // A login window that was never made and one that exists but is hidden both count as not
    // reached.
    const auto* login = qobject_cast<const frmLogin*>(registry.find(QStringLiteral("frmLogin")));
    if (!login || !login->isVisible()) {
        out << "login window: not reached" << Qt::endl;
        return 1;
    }
    out << "login window: reached" << Qt::endl;
    for (const QString& file : filesNow())
        out << (before_.contains(file) ? "kept:    " : "created: ") << file << Qt::endl;

    // The server box's current text decides which database is checked, not the file the box was
    // filled from.
    const QString server = login->ui->Text1->text();
    ConnectionSpec source;
    try {
        source = LoginLogic::connectionSpec(session, WorkstationFiles(session.paths()), server,
                                            session.isServerLogin);
    } catch (const StartupError& e) {
        out << "database: server \"" << server << "\" cannot be used: " << e.description
            << Qt::endl;
        return 1;
    }
    // Server databases finish in this branch; only the embedded database goes on to the file
    // checks below.
    if (source.kind != Dialect::Kind::Sqlite) {
        // A workstation of a shared database is only usable when its server answers.
        try {
            DataSource::openAndPrepare(source);
        } catch (const DbError& e) {
            out << "database: server \"" << server << "\" cannot be reached: " << e.message()
                << Qt::endl;
            return 1;
        }
        out << "database: server \"" << server << "\" answers" << Qt::endl;
        return 0;
    }
    // The login window opens the embedded database when it starts; a missing file means that
    // failed (a missing SQL driver, an unwritable folder).
    if (!QFileInfo::exists(source.sqlitePath)) {
        out << "database: " << source.sqlitePath << " was not created" << Qt::endl;
        return 1;
    }
    // A file that exists must still open; a file that exists but fails to open ends with 1 and the
    // driver's message.
    try {
        DataSource::openAndPrepare(source);
    } catch (const DbError& e) {
        out << "database: " << source.sqlitePath << " does not open: " << e.message() << Qt::endl;
        return 1;
    }
    out << "database: " << source.sqlitePath << " opens" << Qt::endl;
    return 0;
}
