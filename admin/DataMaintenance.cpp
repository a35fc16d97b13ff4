#include "DataMaintenance.h"

#include "db/Database.h"
#include "db/Helpers.h"

namespace {

long long count(Database& db, const QString& sql) {
    return db.scalar(sql).toLongLong();
}

/// Rows changed so far by this connection; SQLite's per-statement count is stale after a
/// statement that changes nothing, so the total is compared instead.
long long totalChanges(Database& db) {
    return db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
}

}  // namespace

DataMaintenance::DeleteOutcome DataMaintenance::deleteRecords(const Choice& choice) {
    if (!choice.any()) return {};
    try {
        Transaction tx = db_.transaction(true);
        // Queue behind invoices being saved, so none appears for a record being deleted.
        LockTable(db_, QStringLiteral("Lab"));

        if (!choice.resultsAndReports) {
            QStringList refusals;
            auto refuse = [&](bool chosen, const QString& sql, const char* what) {
                if (!chosen) return;
                const long long n = count(db_, sql);
                if (n > 0)
                    refusals << QStringLiteral("%1 invoice(s) refer to the %2")
                                    .arg(n)
                                    .arg(QLatin1String(what));
            };
            refuse(choice.patients,
                   QStringLiteral("select count(*) from Lab where PID in (select PID from "
                                  "Patient)"),
                   "patients");
            refuse(choice.doctors,
                   QStringLiteral("select count(*) from Lab where Did in (select DID from "
                                  "Doctor)"),
                   "doctors");
            refuse(choice.tests,
                   QStringLiteral("select count(*) from (select Invno from LabTest where Code in "
                                  "(select CODE from TMain) union select Invno from LabTestRate "
                                  "where Code in (select CODE from TMain) union select InvNo "
                                  "from TestSpecimen where Code in (select CODE from TMain)) u"),
                   "tests");
            if (!refusals.isEmpty())
                return {false, QStringLiteral("Nothing was deleted: %1. Tick \"Delete Result and "
                                              "Reports\" as well to delete those invoices with "
                                              "them.")
                                   .arg(refusals.join(QStringLiteral(", ")))};
        }

        if (choice.patients) db_.exec(QStringLiteral("delete from patient"));
        if (choice.doctors) db_.exec(QStringLiteral("delete from Doctor"));
        if (choice.tests) {
            // Headings and parameters have no cascading key; left behind they would join the
            // next test given the same code.
            db_.exec(QStringLiteral("delete from TDes"));
            db_.exec(QStringLiteral("delete from THeading"));
            db_.exec(QStringLiteral("delete from TMain"));
        }
        if (choice.resultsAndReports) {
            db_.exec(QStringLiteral("delete from Lab"));
            db_.exec(QStringLiteral("delete from LabTest"));
        }
        tx.commit();
        return {true, {}};
    } catch (const DbError& e) {
        return {false, QStringLiteral("Nothing was deleted: %1").arg(e.message())};
    }
}

DataMaintenance::StatementOutcome DataMaintenance::execute(const QString& text) {
    const QStringList statements = splitStatements(text);
    if (statements.isEmpty()) return {};
    const bool sqlite = db_.kind() == Dialect::Kind::Sqlite;
    try {
        Transaction tx = db_.transaction(true);
        long long changed = 0;
        for (const QString& sql : statements) {
            const long long before = sqlite ? totalChanges(db_) : 0;
            QSqlQuery q = db_.query(sql);
            // The total counts what triggers did too (the search index); the statement's own
            // count is read once the total says it changed something.
            if (sqlite && totalChanges(db_) != before)
                changed += db_.scalar(QStringLiteral("SELECT changes()")).toLongLong();
            else if (!q.isSelect() && q.numRowsAffected() > 0)
                changed += q.numRowsAffected();
        }
        tx.commit();
        return {true, changed, {}};
    } catch (const DbError& e) {
        return {false, 0, e.message()};
    }
}

QStringList DataMaintenance::splitStatements(const QString& text) {
    QStringList statements;
    QString current;
    enum class In { Code, Quote, Identifier, LineComment, BlockComment } in = In::Code;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        switch (in) {
            case In::Code:
                if (c == QLatin1Char(';')) {
                    statements << current.trimmed();
                    current.clear();
                    continue;
                }
                if (c == QLatin1Char('\''))
                    in = In::Quote;
                else if (c == QLatin1Char('"'))
                    in = In::Identifier;
                else if (c == QLatin1Char('-') && next == QLatin1Char('-'))
                    in = In::LineComment;
                else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                    in = In::BlockComment;
                break;
            case In::Quote:
                if (c == QLatin1Char('\'')) in = In::Code;  // '' reopens at once: still inside
                break;
            case In::Identifier:
                if (c == QLatin1Char('"')) in = In::Code;
                break;
            case In::LineComment:
                if (c == QLatin1Char('\n')) in = In::Code;
                break;
            case In::BlockComment:
                if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    current += c;
                    current += next;
                    ++i;
                    in = In::Code;
                    continue;
                }
                break;
        }
        current += c;
    }
    statements << current.trimmed();
    statements.removeAll(QString());
    return statements;
}

bool DataMaintenance::mayEditData(const SectionRights& rights) {
    const SectionRight& r = rights[SectAdministration];
    return r.Save && r.Edit && r.Delete;
}
