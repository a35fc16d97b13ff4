#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "qc/QcStore.h"

class Database;

/// The control-results file that analyzers' middleware and scripts exchange with the program:
/// importing control values (`lot,level,parameter_code,hsno,dsno,run_time,value`, optionally
/// with `target_mean,target_sd` to name new lots) and the one-line-per-value export
/// (`lot,level,run_time,value,z,rules`). UTF-8, RFC 4180 quoting, numbers with a point, times
/// as "YYYY-MM-DD HH:MM". The headers are a contract with other programs.
namespace QcCsv {

QString importHeader();
QString importHeaderWithTargets();
QString reportHeader();

struct ImportReport {
    int runs = 0;
    int values = 0;
    int lotsAdded = 0;
    /// "dd-MMM-yyyy hh:mm  LOT: 1-3s" per run that broke a rejection rule.
    QStringList rejected;
    /// Set when the file was refused as a whole, naming the line; nothing was written then.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

/// Stores the file's runs in file order (rows of one parameter at one time form one run, all
/// levels together), evaluating the rules as if they were typed in that order. One transaction.
ImportReport importText(Database& db, const QString& text, const QString& user);
ImportReport importFile(Database& db, const QString& path, const QString& user);

/// The levels of the lot named `lot` and their values between two dates (whole days).
struct LotReport {
    QList<Qc::ControlLot> levels;
    QList<QList<Qc::ControlValue>> values;  // per level, oldest first
    QDate from;
    QDate to;
};
/// Empty `levels` with `error` set when there is no such lot or the dates are reversed.
LotReport lotReport(Database& db, const QString& lot, const QDate& from, const QDate& to,
                    QString* error);

/// One line per control value, levels in turn, oldest first.
QString reportText(const LotReport& report);
/// Writes the text whole or not at all; false with `error` set.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace QcCsv
