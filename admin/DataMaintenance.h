#pragma once

#include <QString>
#include <QStringList>

#include "core/Session.h"
#include "db/Dialect.h"

class Database;

/// The bulk delete and the free statements of data maintenance, each one transaction. No
/// widgets.
class DataMaintenance {
  public:
    explicit DataMaintenance(Database& db) : db_(db) {}
    /// Who deletes, for the history row the bulk delete of results writes.
    DataMaintenance(Database& db, QString user, QString workstation)
        : db_(db), user_(std::move(user)), workstation_(std::move(workstation)) {}

    /// What "Commit Changes" deletes.
    struct Choice {
        bool patients = false;
        bool doctors = false;
        bool tests = false;
        bool resultsAndReports = false;
        bool any() const { return patients || doctors || tests || resultsAndReports; }
    };

    struct DeleteOutcome {
        bool deleted = false;
        /// Why nothing was deleted: the records that still need the chosen ones, or the
        /// database's reason.
        QString refusal;
    };

    /// Deletes the chosen records in one write transaction. Patients, doctors or tests that
    /// kept invoices still refer to refuse the whole set, as does any key of the database; then
    /// nothing is deleted. A test goes with its headings and parameters.
    DeleteOutcome deleteRecords(const Choice& choice);

    struct StatementOutcome {
        bool executed = false;
        /// Rows the statements changed, summed.
        long long rowsChanged = 0;
        /// The database's reason when a statement failed; everything was rolled back.
        QString error;
    };

    /// Runs the statements of `text` (split at semicolons outside quotes and comments) in one
    /// transaction. An empty text does nothing; a text with a statement that `refusal` names
    /// runs nothing.
    StatementOutcome execute(const QString& text);

    /// What a query box shows after "Execute"; both windows word it alike.
    struct Reply {
        enum class Kind { Nothing, Changed, Refused, Failed } kind = Kind::Nothing;
        QString text;
        QString title;
    };
    /// Runs the typed text as `execute` does and words the outcome.
    Reply runTyped(const QString& text);

    /// The statements of `text`, trimmed, empty ones dropped. PostgreSQL's E'...' strings
    /// (backslash escapes) and dollar-quoted bodies are kept whole.
    static QStringList splitStatements(const QString& text);

    /// Why `statements` may not run here, naming the first that controls the transaction they
    /// run in (BEGIN, COMMIT, ROLLBACK, END, SAVEPOINT, RELEASE ...) or, on SQLite, works outside
    /// it or the database file (ATTACH, DETACH, VACUUM); empty when all may run.
    static QString refusal(const QStringList& statements, Dialect::Kind kind);

    /// Save, Edit and Delete of the administration section: what editing data needs.
    static bool mayEditData(const SectionRights& rights);

  private:
    Database& db_;
    QString user_;
    QString workstation_;
};
