/*
 * Keeps the label settings and turns an invoice into label rows. LabelSettings stores the label
 * size in an Info row, the copies per specimen in LabelCopies and each workstation's label printer
 * in LabelPrinter, checked against DefaultPrinter. readLabelInvoice groups an invoice's tests by
 * specimen and attaches each specimen's copies, and labelRows repeats each specimen's row once per
 * copy. prepareLabels combines the two with the layout of the stored size, and returns a status
 * that labelStatusText turns into a message.
 */
#include "TubeLabels.h"

#include <QHash>
#include <QSet>

#include "db/Database.h"
#include "db/Helpers.h"
#include "db/Settings.h"

namespace labels {

const QList<LabelSizeInfo>& labelSizes() {
    // The first entry is the fallback of both sizeInfo and LabelSettings::size; the list's order
    // is also the order of the size combo.
    static const QList<LabelSizeInfo> sizes = {
        {LabelSize::W50H25, 50, 25, "rptLabel50x25"},
        {LabelSize::W38H25, 38, 25, "rptLabel38x25"},
        {LabelSize::W57H32, 57, 32, "rptLabel57x32"},
    };
    return sizes;
}

const LabelSizeInfo& sizeInfo(LabelSize size) {
    for (const LabelSizeInfo& s : labelSizes())
        if (s.size == size) return s;
    // A size not in the list is treated as the first one, 50 by 25.
    return labelSizes().first();
}

QString sizeCaption(LabelSize size) {
    const LabelSizeInfo& s = sizeInfo(size);
    // E.g. W38H25 gives "38 x 25 mm".
    return QStringLiteral("%1 x %2 mm").arg(s.widthMm).arg(s.heightMm);
}

namespace {

QString storedSizeText(const LabelSizeInfo& s) {
    // The stored form has no spaces, e.g. W57H32 is stored as "57x32".
    return QStringLiteral("%1x%2").arg(s.widthMm).arg(s.heightMm);
}

// Specimens compare as the database compares text: case-blind, blanks ignored at the ends.
QString specimenKey(const QString& specimen) {
    // E.g. " Urine " and "urine" give the same key.
    return specimen.trimmed().toCaseFolded();
}

}  // namespace

LabelSize LabelSettings::size() {
    const QString stored = Settings(db_).text(kSizeRow).trimmed();
    for (const LabelSizeInfo& s : labelSizes())
        if (stored.compare(storedSizeText(s), Qt::CaseInsensitive) == 0) return s.size;
    return labelSizes().first().size;
}

void LabelSettings::setSize(LabelSize size) {
    const QString text = storedSizeText(sizeInfo(size));
    Transaction tx = db_.transaction(true);
    // When set returns false, the row is inserted with both NBR and SNO equal to kSizeRow.
    if (!Settings(db_).set(kSizeRow, Settings::Field::Valu1, text))
        db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1, Description) "
                                "VALUES (?, ?, ?, ?)"),
                 {kSizeRow, kSizeRow, text, QStringLiteral("Label size")});
    tx.commit();
}

QList<SpecimenCopies> LabelSettings::copies() {
    QList<SpecimenCopies> out;
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT Specimen, Copies FROM LabelCopies ORDER BY Specimen"));
    while (q.next()) out << SpecimenCopies{q.value(0).toString(), q.value(1).toInt()};
    return out;
}

// Checks every row before writing anything, so either the whole list is stored or none of it. Rows
// with blank names are skipped, but badRow still counts them, so it matches the caller's row
// index.
LabelSettings::GridProblem LabelSettings::saveCopies(const QList<SpecimenCopies>& rows,
                                                     int* badRow) {
    const int maxName = ColumnLength(QStringLiteral("LabelCopies"), QStringLiteral("Specimen"));
    QSet<QString> seen;
    QList<SpecimenCopies> kept;
    for (int i = 0; i < rows.size(); ++i) {
        const QString name = rows[i].specimen.trimmed();
        GridProblem problem = GridProblem::None;
        // A row being filled in is not yet a specimen.
        if (name.isEmpty()) continue;
        // A length of 0 or less from ColumnLength skips the length check.
        if (maxName > 0 && name.size() > maxName) {
            problem = GridProblem::NameTooLong;
        } else if (seen.contains(specimenKey(name))) {
            problem = GridProblem::Duplicate;
        } else if (rows[i].copies < 0 || rows[i].copies > kMaxCopies) {
            problem = GridProblem::Copies;
        }
        if (problem != GridProblem::None) {
            if (badRow) *badRow = i;
            return problem;
        }
        seen.insert(specimenKey(name));
        // Names are stored trimmed.
        kept << SpecimenCopies{name, rows[i].copies};
    }
    Transaction tx = db_.transaction(true);
    // The table is replaced as a whole: every old row is deleted and the kept rows are inserted.
    db_.exec(QStringLiteral("DELETE FROM LabelCopies"));
    for (const SpecimenCopies& r : kept)
        db_.exec(QStringLiteral("INSERT INTO LabelCopies (Specimen, Copies) VALUES (?, ?)"),
                 {r.specimen, r.copies});
    tx.commit();
    return GridProblem::None;
}

QString LabelSettings::problemText(GridProblem problem, const SpecimenCopies& row) {
    switch (problem) {
        case GridProblem::NameTooLong:
            // The name is shown as typed, while the duplicate message shows it trimmed.
            return QStringLiteral("The specimen name \"%1\" is too long.").arg(row.specimen);
        case GridProblem::Duplicate:
            return QStringLiteral("The specimen \"%1\" is listed twice.")
                .arg(row.specimen.trimmed());
        case GridProblem::Copies:
            return QStringLiteral("Copies of a label must be from 0 to %1.").arg(kMaxCopies);
        case GridProblem::None:
            break;
    }
    // GridProblem::None, and any value not listed, give an empty text.
    return {};
}

// An empty string means the workstation has no label printer, either because no row exists or
// because its printer has left the queue.
QString LabelSettings::labelPrinter(const QString& workstation) {
    // A printer removed from the workstation's queue is no longer its label printer.
    return db_
        .scalar(QStringLiteral(
                    "SELECT LabelPrinter.PrinterName FROM LabelPrinter INNER JOIN DefaultPrinter "
                    "ON DefaultPrinter.CompN = LabelPrinter.CompN AND "
                    "DefaultPrinter.PrinterName = LabelPrinter.PrinterName "
                    "WHERE LabelPrinter.CompN=?"),
                {workstation})
        .toString();
}

bool LabelSettings::setLabelPrinter(const QString& workstation, const QString& printer) {
    Transaction tx = db_.transaction(true);
    // A printer that is not in the workstation's DefaultPrinter rows is refused with false, before
    // anything is deleted.
    if (!printer.isEmpty() &&
        CountRecords(db_, QStringLiteral("DefaultPrinter"),
                     QStringLiteral("CompN=? AND PrinterName=?"), {workstation, printer}) == 0)
        return false;
    // Deleting first leaves this function with at most one row per workstation. An empty printer
    // only deletes.
    db_.exec(QStringLiteral("DELETE FROM LabelPrinter WHERE CompN=?"), {workstation});
    if (!printer.isEmpty())
        db_.exec(QStringLiteral("INSERT INTO LabelPrinter (CompN, PrinterName) VALUES (?, ?)"),
                 {workstation, printer});
    tx.commit();
    return true;
}

int LabelInvoice::labelCount() const {
    int n = 0;
    // Each specimen adds its copies, so a specimen with 0 copies adds no label.
    for (const SpecimenLabel& s : specimens) n += s.copies;
    return n;
}

std::optional<LabelInvoice> readLabelInvoice(Database& db, long long invNo) {
    QSqlQuery h = db.query(
        QStringLiteral("SELECT Lab.Dat, Lab.CNCL, Patient.Name, Patient.Gender, Patient.Age "
                       "FROM Lab LEFT JOIN Patient ON Lab.PID = Patient.PID WHERE Lab.InvNo=?"),
        {invNo});
    // An invoice with no Lab row gives nullopt, which prepareLabels returns as not found.
    if (!h.next()) return std::nullopt;
    LabelInvoice inv;
    inv.invNo = invNo;
    inv.date = h.value(0);
    // Only a CNCL of exactly 1 counts as cancelled.
    inv.cancelled = h.value(1).toInt() == 1;
    inv.name = h.value(2).toString().simplified();
    const QString sex = h.value(3).toString().trimmed().left(1).toUpper();
    const QString age = h.value(4).toString().simplified();
    // E.g. Gender "male", Age "34 Y" give "M/34 Y". If either part is empty, the other stands
    // alone without a slash.
    inv.sexAge = sex.isEmpty() || age.isEmpty() ? sex + age : sex + QLatin1Char('/') + age;

    QHash<QString, int> copies;
    // Keyed by specimenKey so that stored names match the tests' specimens regardless of case and
    // outer blanks.
    QSqlQuery c = db.query(QStringLiteral("SELECT Specimen, Copies FROM LabelCopies"));
    while (c.next()) copies.insert(specimenKey(c.value(0).toString()), c.value(1).toInt());

    // Each test once, under the specimen it was saved with, in the order it was ordered.
    QSqlQuery t = db.query(
        QStringLiteral("SELECT LabTest.Code, TestSpecimen.Specimen, min(LabTest.TSNO) AS Ord "
                       "FROM LabTest LEFT JOIN TestSpecimen ON TestSpecimen.InvNo = "
                       "LabTest.Invno AND TestSpecimen.Code = LabTest.Code "
                       "WHERE LabTest.Invno=? GROUP BY LabTest.Code, TestSpecimen.Specimen "
                       "ORDER BY 3, 1"),
        {invNo});
    QHash<QString, int> index;
    // Rows come sorted by the first position of the test in the invoice, then by code, so
    // specimens appear in the order their first test was ordered.
    while (t.next()) {
        const QString code = t.value(0).toString().trimmed();
        const QString specimen = t.value(1).toString().trimmed();
        const QString key = specimenKey(specimen);
        auto it = index.find(key);
        // A new specimen keeps the spelling of its first test and gets its stored copies, or 1
        // when it is not listed.
        if (it == index.end()) {
            it = index.insert(key, static_cast<int>(inv.specimens.size()));
            inv.specimens << SpecimenLabel{specimen, {}, copies.value(key, 1)};
        }
        QStringList& tests = inv.specimens[*it].tests;
        // A code appears once per specimen, whatever its case.
        if (!tests.contains(code, Qt::CaseInsensitive)) tests << code;
    }
    return inv;
}

report::RecordSet labelRows(const LabelInvoice& invoice) {
    report::RecordSet rows({QStringLiteral("InvNo"), QStringLiteral("Name"),
                            QStringLiteral("SexAge"), QStringLiteral("Specimen"),
                            QStringLiteral("Dat"), QStringLiteral("Tests")});
    // One row per copy. E.g. Urine with 2 copies and tests A and B gives two identical rows whose
    // Tests field is "A, B".
    for (const SpecimenLabel& s : invoice.specimens)
        for (int i = 0; i < s.copies; ++i)
            rows.addRow({QString::number(invoice.invNo), invoice.name, invoice.sexAge, s.specimen,
                         invoice.date, s.tests.join(QStringLiteral(", "))});
    return rows;
}

PreparedLabels prepareLabels(Database& db, long long invNo) {
    PreparedLabels out;
    const std::optional<LabelInvoice> inv = readLabelInvoice(db, invNo);
    // No invoice returns out as it was constructed, with an empty layout and no rows.
    if (!inv) return out;
    if (inv->cancelled) {
        out.status = LabelStatus::Cancelled;
        return out;
    }
    // The layout is taken from the stored size, falling back to the first size when the stored one
    // is unknown.
    out.layout = QString::fromLatin1(sizeInfo(LabelSettings(db).size()).layout);
    out.rows = labelRows(*inv);
    // No rows means either no tests or 0 copies for every specimen of the invoice.
    out.status = out.rows.isEmpty() ? LabelStatus::NoLabels : LabelStatus::Ready;
    return out;
}

// Ready gives an empty text, since nothing needs to be said.
QString labelStatusText(LabelStatus status, long long invNo) {
    switch (status) {
        case LabelStatus::NoInvoice:
            return QStringLiteral("Invoice %1 is not saved.").arg(invNo);
        case LabelStatus::Cancelled:
            return QStringLiteral("Invoice %1 is cancelled; its tubes get no label.").arg(invNo);
        case LabelStatus::NoLabels:
            return QStringLiteral(
                       "Invoice %1 has no specimen to label (no test, or no copies "
                       "set for its specimens).")
                .arg(invNo);
        case LabelStatus::Ready:
            break;
    }
    return {};
}

}  // namespace labels
