/*
 * Deletes chosen kinds of records, and runs SQL typed by a user; each runs in one write
 * transaction that is committed only when every step succeeds. Deletion refuses before changing
 * anything when invoices still refer to the chosen records, unless results and reports are deleted
 * too. Typed text is split into statements by a small scanner that ignores semicolons inside
 * quotes and comments. refusal() then screens out statements that would break the shared
 * transaction, and the rest run with their changed rows summed in a way that suits each dialect.
 * Database errors come back as outcome values holding the database's message rather than as
 * exceptions.
 */
#include "DataMaintenance.h"

#include "audit/AuditTrail.h"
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
    // With nothing ticked, the default outcome is returned and no transaction is opened.
    if (!choice.any()) return {};
    try {
        Transaction tx = db_.transaction(true);
        // Queue behind invoices being saved, so none appears for a record being deleted.
        LockTable(db_, QStringLiteral("Lab"));

        // Invoices stay unless results and reports are chosen, so records they still refer to must
        // not go. Every chosen kind is counted before returning, so one message names all the
        // blocking kinds at once.
        if (!choice.resultsAndReports) {
            QStringList refusals;
            // Kinds that were not chosen are skipped. A chosen kind with a positive count adds a
            // phrase such as "3 invoice(s) refer to the doctors".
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
            // The union drops duplicate invoice numbers, so an invoice is counted once however
            // many of its test rows, rates or specimens use a code. For example, invoice 7 in both
            // LabTest and TestSpecimen counts as 1.
            refuse(choice.tests,
                   QStringLiteral("select count(*) from (select Invno from LabTest where Code in "
                                  "(select CODE from TMain) union select Invno from LabTestRate "
                                  "where Code in (select CODE from TMain) union select InvNo "
                                  "from TestSpecimen where Code in (select CODE from TMain)) u"),
                   "tests");
            // This return comes before any delete, and the transaction is never committed.
            if (!refusals.isEmpty())
                return {false, QStringLiteral("Nothing was deleted: %1. Tick \"Delete Result and "
                                              "Reports\" as well to delete those invoices with "
                                              "them.")
                                   .arg(refusals.join(QStringLiteral(", ")))};
        }

        // Each delete empties a whole table: every row of the chosen kind, not only the
        // unreferenced ones.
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
            // The history of the invoices that go goes with them, saying so in a row of its own.
            AuditTrail(db_).purgeInvoicesInLab(user_, workstation_);
            db_.exec(QStringLiteral("delete from Lab"));
            db_.exec(QStringLiteral("delete from LabTest"));
        }
        tx.commit();
        return {true, {}};
    } catch (const DbError& e) {
        return {false, QStringLiteral("Nothing was deleted: %1").arg(e.message())};
    }
}

// Splits the text and refuses it whole if any statement is refused. Otherwise all statements run
// in order inside one transaction. The first failing statement abandons the transaction
// uncommitted and reports 0 rows changed.
DataMaintenance::StatementOutcome DataMaintenance::execute(const QString& text) {
    const QStringList statements = splitStatements(text);
    if (statements.isEmpty()) return {};
    if (const QString refused = refusal(statements, db_.kind()); !refused.isEmpty())
        return {false, 0, refused};
    const bool sqlite = db_.kind() == Dialect::Kind::Sqlite;
    try {
        Transaction tx = db_.transaction(true);
        long long changed = 0;
        for (const QString& sql : statements) {
            // For example, on SQLite an UPDATE of 3 rows whose trigger writes 3 index rows moves
            // total_changes() by 6, while changes() gives 3. PostgreSQL uses the driver's
            // affected-row count instead. SELECTs and unknown (negative) counts add nothing.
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

// The refusal is checked here first so that a refused text comes back as Refused rather than as
// Failed; execute() splits and checks again. A success reads, for example, "Updated\n2 row(s)
// changed.".
DataMaintenance::Reply DataMaintenance::runTyped(const QString& text) {
    const QStringList statements = splitStatements(text);
    if (statements.isEmpty()) return {};
    if (const QString refused = refusal(statements, db_.kind()); !refused.isEmpty())
        return {Reply::Kind::Refused, refused, QStringLiteral("Query")};
    const StatementOutcome outcome = execute(text);
    if (!outcome.executed)
        return {Reply::Kind::Failed, outcome.error + QStringLiteral("\nNothing was changed."), {}};
    return {Reply::Kind::Changed,
            QStringLiteral("Updated\n%1 row(s) changed.").arg(outcome.rowsChanged),
            QStringLiteral("QRTA")};
}

namespace {

// Letters, digits, underscore and dollar count as part of a name, so a $ or E right after one does
// not open a quote.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

/// The tag of a dollar quote opening at `i` ("$$", "$body$"), or empty when none opens there.
QString dollarTag(const QString& text, int i) {
    if (i > 0 && isWordChar(text.at(i - 1))) return {};  // inside a name such as a$b
    // Reads letters, digits and underscores after the opening $ up to a closing $. At "$body$ x"
    // it returns "$body$"; "$$" returns itself; "$x y" has no closing $ and returns empty.
    int j = i + 1;
    if (j < text.size() && text.at(j).isDigit()) return {};  // $1 is a parameter
    while (j < text.size() && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
        ++j;
    if (j >= text.size() || text.at(j) != QLatin1Char('$')) return {};
    return text.mid(i, j - i + 1);
}

/// The first words of a statement, upper case, after any leading comments.
QStringList leadingWords(const QString& statement, int count) {
    // Skips spaces and both kinds of comment, collecting runs of letters until `count` words are
    // read. Any other character ends the scan, so "SELECT 1" gives only SELECT and "(BEGIN" gives
    // nothing.
    QStringList words;
    int i = 0;
    const int n = static_cast<int>(statement.size());
    while (i < n && words.size() < count) {
        const QChar c = statement.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (statement.mid(i, 2) == QLatin1String("--")) {
            while (i < n && statement.at(i) != QLatin1Char('\n')) ++i;
        } else if (statement.mid(i, 2) == QLatin1String("/*")) {
            const int end = static_cast<int>(statement.indexOf(QLatin1String("*/"), i + 2));
            // An unclosed block comment swallows the rest of the statement.
            i = end < 0 ? n : end + 2;
        } else if (c.isLetter()) {
            const int start = i;
            while (i < n && statement.at(i).isLetter()) ++i;
            words << statement.mid(start, i - start).toUpper();
        } else {
            break;
        }
    }
    return words;
}

}  // namespace

// Returns the message for the first refused statement, or empty when none is refused. Transaction
// control is refused on both dialects; ATTACH, DETACH and VACUUM are refused only on SQLite. Words
// are compared in upper case, so "begin" is refused too. PREPARE is refused only when TRANSACTION
// follows it.
QString DataMaintenance::refusal(const QStringList& statements, Dialect::Kind kind) {
    static const QStringList control = {QStringLiteral("BEGIN"),     QStringLiteral("COMMIT"),
                                        QStringLiteral("ROLLBACK"),  QStringLiteral("END"),
                                        QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"),
                                        QStringLiteral("START"),     QStringLiteral("ABORT")};
    static const QStringList outside = {QStringLiteral("ATTACH"), QStringLiteral("DETACH"),
                                        QStringLiteral("VACUUM")};
    for (const QString& statement : statements) {
        const QStringList words = leadingWords(statement, 2);
        if (words.isEmpty()) continue;
        const QString& first = words.first();
        const bool controls =
            control.contains(first) ||
            (first == QLatin1String("PREPARE") && words.value(1) == QLatin1String("TRANSACTION"));
        const bool leaves = kind == Dialect::Kind::Sqlite && outside.contains(first);
        if (!controls && !leaves) continue;
        QString shown = statement.simplified();
        // A long statement is shown as its first 57 characters plus "...", 60 characters in all.
        if (shown.size() > 60) shown = shown.left(57) + QStringLiteral("...");
        return controls ? QStringLiteral(
                              "The statement \"%1\" is refused: the statements typed here "
                              "run together in one transaction, and %2 would begin, end "
                              "or divide it. Nothing was run.")
                              .arg(shown, first)
                        : QStringLiteral(
                              "The statement \"%1\" is refused: %2 cannot run inside the "
                              "transaction the statements typed here run in, or works "
                              "outside this database. Nothing was run.")
                              .arg(shown, first);
    }
    return {};
}

// A semicolon splits only while the scanner is in plain code. Inside a string, an E'' string, a
// dollar quote, a quoted identifier or a comment, it stays part of the statement. Semicolons
// themselves are dropped, each piece is trimmed and empty pieces are removed, so "a;;b;" gives "a"
// and "b". Comment text stays in the statement.
QStringList DataMaintenance::splitStatements(const QString& text) {
    QStringList statements;
    QString current;
    QString tag;  // of the dollar quote being read
    enum class In {
        Code,
        Quote,
        EscapedQuote,
        Dollar,
        Identifier,
        LineComment,
        BlockComment
    } in = In::Code;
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
                if (c == QLatin1Char('$')) {
                    tag = dollarTag(text, i);
                    if (!tag.isEmpty()) {
                        current += tag;
                        // Jumps to the tag's last character; the loop's ++i then moves past it.
                        i += static_cast<int>(tag.size()) - 1;
                        in = In::Dollar;
                        continue;
                    }
                }
                if (c == QLatin1Char('\'')) {
                    // E'...' (PostgreSQL): a backslash escapes the next character, \' too.
                    const bool escaped = i > 0 && text.at(i - 1).toUpper() == QLatin1Char('E') &&
                                         (i < 2 || !isWordChar(text.at(i - 2)));
                    in = escaped ? In::EscapedQuote : In::Quote;
                } else if (c == QLatin1Char('"'))
                    in = In::Identifier;
                else if (c == QLatin1Char('-') && next == QLatin1Char('-'))
                    in = In::LineComment;
                else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                    in = In::BlockComment;
                break;
            case In::Quote:
                if (c == QLatin1Char('\'')) in = In::Code;  // '' reopens at once: still inside
                break;
            case In::EscapedQuote:
                // A backslash or a doubled quote is copied together with the character after it
                // and skipped, so an escaped quote does not end the string.
                if (c == QLatin1Char('\\') ||
                    (c == QLatin1Char('\'') && next == QLatin1Char('\''))) {
                    current += c;
                    current += next;
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\'')) in = In::Code;
                break;
            case In::Dollar:
                // Only the same tag closes the quote, so a $b$ inside $a$ ... $a$ stays quoted.
                if (c == QLatin1Char('$') && QStringView(text).mid(i).startsWith(tag)) {
                    current += tag;
                    i += static_cast<int>(tag.size()) - 1;
                    in = In::Code;
                    continue;
                }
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
    // The text after the last semicolon becomes the final statement.
    statements << current.trimmed();
    statements.removeAll(QString());
    return statements;
}

// Typed SQL and deletion need all three of Save, Edit and Delete on the administration section;
// any one missing refuses.
bool DataMaintenance::mayEditData(const SectionRights& rights) {
    const SectionRight& r = rights[SectAdministration];
    return r.Save && r.Edit && r.Delete;
}
