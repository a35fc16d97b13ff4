/*
 * Imports and exports the laboratory test catalogue as CSV, one line per reference range, or one
 * per parameter when it has no range. parse splits the text into records and honours quotes.
 * importText checks the header, and readDrafts then groups and validates the lines into tests,
 * headings and parameters. Only after that are new tests written by addTest, inside one
 * transaction with TMain locked; tests whose code already exists are skipped. exportText runs the
 * reverse join and writes rows in header() column order, and line quotes each row's fields.
 */
#include "CatalogueCsv.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringConverter>
#include <QTextStream>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Helpers.h"
#include "ranges/ReferenceRanges.h"

namespace CatalogueCsv {

namespace {

// Column positions in header() order; ColumnCount (19) is the exact number of fields every data
// line must have.
enum Col {
    TestCode,
    TestName,
    ReportType,
    Department,
    Heading,
    Parameter,
    Unit,
    SexCol,
    AgeFrom,
    AgeTo,
    AgeUnit,
    Low,
    High,
    CriticalLow,
    CriticalHigh,
    PlausibleLow,
    PlausibleHigh,
    RangeText,
    Source,
    ColumnCount
};

// Formats with the C locale and shortest round-trip digits, so 2.50 exports as "2.5" whatever the
// user's locale; a null or invalid value gives an empty cell.
QString number(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return {};
    return QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

/// A limit cell: empty is no limit; anything else must be a plain number.
bool readNumber(const QString& cell, std::optional<double>& out) {
    // A blank or whitespace-only cell clears the limit and still counts as valid.
    if (cell.trimmed().isEmpty()) {
        out.reset();
        return true;
    }
    // Ranges::numericResult decides what is a plain number; when it fails, out is left empty and
    // false is returned.
    out = Ranges::numericResult(cell);
    return out.has_value();
}

// One parameter gathered from every line naming it under a heading; freeRange is used only when
// ranges ends up empty.
struct ParamDraft {
    QString name;
    QString unit;
    QString freeRange;
    QList<Ranges::RangeRow> ranges;
};

struct HeadingDraft {
    QString name;
    QList<ParamDraft> params;
};

// pop holds the one-letter report type; rangeCount totals the range rows over all parameters, for
// the import report.
struct TestDraft {
    QString code;
    QString name;
    QString pop;
    QString department;
    QList<HeadingDraft> headings;
    int rangeCount = 0;
};

// Finds an entry by case-insensitive name or appends one, so lines naming "Hb" and "HB" share an
// entry that keeps the first spelling.
template <class T>
T& named(QList<T>& list, const QString& name) {
    for (T& item : list)
        if (item.name.compare(name, Qt::CaseInsensitive) == 0) return item;
    list.append(T{});
    list.last().name = name;
    return list.last();
}

/// The parameter's free text Range made from its rows, for cards where no row fits.
QString joinedRange(const QList<Ranges::RangeRow>& rows) {
    QStringList lines;
    for (const Ranges::RangeRow& r : rows) {
        QString label = r.sex == Ranges::Sex::Male     ? QStringLiteral("M")
                        : r.sex == Ranges::Sex::Female ? QStringLiteral("F")
                                                       : QString();
        // A missing lower age prints as 0 and a missing upper as nothing: sex F, ageFrom 1, no
        // ageTo, unit y gives the label "F 1-y".
        if (r.hasAgeLimit()) {
            const QString age =
                QStringLiteral("%1-%2%3").arg(r.ageFrom ? number(*r.ageFrom) : QStringLiteral("0"),
                                              r.ageTo ? number(*r.ageTo) : QString(), r.ageUnit);
            label = label.isEmpty() ? age : label + QLatin1Char(' ') + age;
        }
        const QString text = r.printedText();
        lines << (label.isEmpty() ? text : label + QStringLiteral(": ") + text);
    }
    return lines.join(QLatin1Char('\n'));
}

QString lineError(int lineNo, const QString& why) {
    return QStringLiteral("Line %1: %2").arg(lineNo).arg(why);
}

/// Reads the records into tests; an empty string when all lines are good.
QString readDrafts(const QList<QStringList>& records, QList<TestDraft>& tests) {
    // Keys are lower-cased codes mapping to indexes in tests, so codes differing only in case form
    // one test, and the first line's name, type and department win.
    QHash<QString, int> byCode;
    // Record 0 is the header, already checked by importText.
    for (int i = 1; i < records.size(); ++i) {
        const QStringList& f = records.at(i);
        const int lineNo = i + 1;
        // parse turns an empty line into a record of one empty field.
        if (f.size() == 1 && f.first().trimmed().isEmpty()) continue;  // a blank line
        if (f.size() != ColumnCount)
            return lineError(
                lineNo,
                QStringLiteral("%1 fields instead of %2.").arg(f.size()).arg(int(ColumnCount)));
        const QString code = f[TestCode].trimmed();
        if (code.isEmpty()) return lineError(lineNo, QStringLiteral("the test code is empty."));
        const QString pop = f[ReportType].trimmed().toUpper();
        // Upper-cased first, so "b" is accepted as B.
        if (pop.size() != 1 || !QStringLiteral("ABCD").contains(pop))
            return lineError(lineNo, QStringLiteral("the report type must be A, B, C or D."));
        if (f[Heading].trimmed().isEmpty() || f[Parameter].trimmed().isEmpty())
            return lineError(lineNo, QStringLiteral("the heading and the parameter must be "
                                                    "given."));
        const QString key = code.toLower();
        if (!byCode.contains(key)) {
            byCode.insert(key, tests.size());
            tests.append(
                TestDraft{code, f[TestName].trimmed(), pop, f[Department].trimmed(), {}, 0});
        }
        TestDraft& test = tests[byCode.value(key)];
        // Headings and parameters are kept in first-seen order, which addTest turns into their
        // 1-based numbers.
        ParamDraft& param =
            named(named(test.headings, f[Heading].trimmed()).params, f[Parameter].trimmed());
        // The first non-empty unit seen for a parameter is kept; units on later lines are ignored.
        if (param.unit.isEmpty()) param.unit = f[Unit].trimmed();

        Ranges::RangeRow row;
        const std::optional<Ranges::Sex> sex = Ranges::sexFromCode(f[SexCol]);
        if (!sex) return lineError(lineNo, QStringLiteral("the sex must be M, F or empty."));
        row.sex = *sex;
        // Pairs each limit column with its field in row, so one loop parses all eight; anyNumber
        // notes whether any age bound or limit was given.
        const struct {
            int col;
            std::optional<double>* out;
        } numbers[] = {{AgeFrom, &row.ageFrom},
                       {AgeTo, &row.ageTo},
                       {Low, &row.low},
                       {High, &row.high},
                       {CriticalLow, &row.criticalLow},
                       {CriticalHigh, &row.criticalHigh},
                       {PlausibleLow, &row.plausibleLow},
                       {PlausibleHigh, &row.plausibleHigh}};
        bool anyNumber = false;
        for (const auto& n : numbers) {
            if (!readNumber(f[n.col], *n.out))
                return lineError(lineNo, QStringLiteral("\"%1\" is not a number.").arg(f[n.col]));
            anyNumber = anyNumber || n.out->has_value();
        }
        const QString unit = f[AgeUnit].trimmed().toLower();
        if (!unit.isEmpty() && unit != QLatin1String("d") && unit != QLatin1String("m") &&
            unit != QLatin1String("y"))
            return lineError(lineNo, QStringLiteral("the age unit must be d, m or y."));
        if (row.hasAgeLimit() && unit.isEmpty())
            return lineError(lineNo, QStringLiteral("an age limit needs its unit (d, m or y)."));
        // Defaults to years only when no age limit exists, so the default is never printed in a
        // label or exported.
        row.ageUnit = unit.isEmpty() ? QLatin1Char('y') : unit.at(0);
        row.rangeText = f[RangeText].trimmed();
        row.source = f[Source].trimmed();
        // A line with no numbers and no sex is not a range row; its text becomes the parameter's
        // free Range, later such lines overwrite earlier ones, and rangeCount is unchanged.
        if (!anyNumber && row.sex == Ranges::Sex::Any) {
            // No range row: the text is the parameter's own Range.
            if (!row.rangeText.isEmpty()) param.freeRange = row.rangeText;
            continue;
        }
        // The row is checked against the rows already gathered for this parameter, and any problem
        // is reported with the line number.
        const QString problem = Ranges::rowProblem(row, param.ranges);
        if (!problem.isEmpty()) return lineError(lineNo, problem);
        // Negative ids -1, -2, ... keep draft rows apart from stored positive RIDs; addTest
        // assigns the real ones.
        row.rid = -(param.ranges.size() + 1);  // tells the rows apart until stored
        param.ranges << row;
        ++test.rangeCount;
    }
    return {};
}

// An empty name maps to HID 6. A known name returns its lowest HID. Otherwise the smallest free
// number from 1 to 100 that is 1 or one above an existing HID is inserted and returned: with HIDs
// 1, 2, 3, 7 the candidates are 1, 2, 3, 4, 8 and 4 is chosen. If none is free, DbError stops the
// whole import.
long long departmentOf(Database& db, const QString& name) {
    if (name.isEmpty()) return 6;
    const QVariant hid = db.scalar(
        QStringLiteral("SELECT HID FROM TestRepHeading WHERE HeadName=? ORDER BY HID"), {name});
    if (hid.isValid()) return hid.toLongLong();
    const QVariant free = db.scalar(QStringLiteral(
        "SELECT min(n) FROM (SELECT 1 AS n UNION ALL SELECT HID + 1 FROM TestRepHeading) AS c "
        "WHERE n <= 100 AND NOT EXISTS (SELECT 1 FROM TestRepHeading t WHERE t.HID = c.n)"));
    if (free.isNull() || !free.isValid())
        throw DbError(QStringLiteral("no report department number is free for \"%1\".").arg(name));
    db.exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (?, ?)"),
            {free.toLongLong(), name});
    return free.toLongLong();
}

// The test gets price 0 and MSNO equal to its new SNO. Headings and parameters are numbered from 1
// in draft order, with HSNO=HPNo and DSNO=DPNO. RIDs start from one NextNumber call and rise by
// one per row.
void addTest(Database& db, const TestDraft& t) {
    const long long hid = departmentOf(db, t.department);
    const long long sno = NextNumber(db, QStringLiteral("TMain"), QStringLiteral("SNO"));
    db.exec(QStringLiteral("INSERT INTO TMain (SNO, CODE, NAME, Price, POP, HID, MSNO, MrktPr) "
                           "VALUES (?, ?, ?, 0, ?, ?, ?, 0)"),
            {sno, t.code, t.name, t.pop, hid, sno});
    long long rid = NextNumber(db, QStringLiteral("TRefRange"), QStringLiteral("RID"));
    for (int h = 0; h < t.headings.size(); ++h) {
        const HeadingDraft& heading = t.headings.at(h);
        db.exec(
            QStringLiteral("INSERT INTO THeading (CODE, HSNO, HEADING, HPNo) VALUES (?, ?, ?, ?)"),
            {t.code, h + 1, heading.name, h + 1});
        for (int p = 0; p < heading.params.size(); ++p) {
            const ParamDraft& param = heading.params.at(p);
            const QString range =
                param.ranges.isEmpty() ? param.freeRange : joinedRange(param.ranges);
            db.exec(QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, DPNO, "
                                   "Range) VALUES (?, ?, ?, ?, ?, '', ?, ?)"),
                    {t.code, h + 1, p + 1, param.name, param.unit, p + 1, range});
            for (const Ranges::RangeRow& r : param.ranges) {
                // A missing limit is bound as a typed null double.
                auto v = [](const std::optional<double>& x) {
                    return x ? QVariant(*x) : QVariant(QMetaType::fromType<double>());
                };
                db.exec(
                    QStringLiteral("INSERT INTO TRefRange (RID, CODE, HSNO, DSNO, Sex, "
                                   "AgeFrom, AgeTo, AgeUnit, Low, High, CritLow, CritHigh, "
                                   "PlausLow, PlausHigh, RangeText, Source) VALUES "
                                   "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {rid++, t.code, h + 1, p + 1, Ranges::sexCode(r.sex), v(r.ageFrom), v(r.ageTo),
                     QString(r.ageUnit), v(r.low), v(r.high), v(r.criticalLow), v(r.criticalHigh),
                     v(r.plausibleLow), v(r.plausibleHigh), r.rangeText, r.source});
            }
        }
    }
}

}  // namespace

// The exact first line an import requires and an export writes, in the order of Col.
QString header() {
    return QStringLiteral(
        "test_code,test_name,report_type,department,heading,parameter,unit,sex,age_from,age_to,"
        "age_unit,low,high,critical_low,critical_high,plausible_low,plausible_high,range_text,"
        "source");
}

// Qt resource path of the bundled starter catalogue.
QString starterPath() {
    return QStringLiteral(":/ranges/starter_catalogue.csv");
}

// A quote opens a quoted field only while the field is empty, and "" inside quotes is a literal
// quote. Commas and newlines inside quotes are kept. Each other newline ends a record. lineNo
// counts every newline, quoted ones included, for the unclosed-quote message.
bool parse(const QString& text, QList<QStringList>& records, QString* error) {
    records.clear();
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    int lineNo = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == QLatin1Char('\n')) ++lineNo;
                field += ch;
            }
            continue;
        }
        // A quote after other text in a field stays an ordinary character.
        if (ch == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (ch == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldStarted = true;
        } else if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            continue;
        } else if (ch == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
            ++lineNo;
        } else {
            field += ch;
            fieldStarted = true;
        }
    }
    if (quoted) {
        if (error) *error = QStringLiteral("Line %1: a quoted field is not closed.").arg(lineNo);
        return false;
    }
    // Keeps a last record that has no final newline; fieldStarted also keeps a last line holding
    // only an empty quoted field.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
        record << field;
        records << record;
    }
    return true;
}

// Quotes any field holding a comma, quote, CR or LF and doubles its quotes, so say "hi", ok
// becomes "say ""hi"", ok".
QString line(const QStringList& fields) {
    QStringList out;
    for (const QString& f : fields) {
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
            f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r'))) {
            QString q = f;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << f;
        }
    }
    return out.join(QLatin1Char(','));
}

ImportReport importText(Database& db, const QString& text) {
    ImportReport report;
    QString body = text;
    // A leading byte order mark is removed, otherwise the header comparison would fail.
    if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
    QList<QStringList> records;
    if (!parse(body, records, &report.error)) return report;
    // The first record is re-joined and compared literally, so case, order and spacing must match
    // header() exactly.
    if (records.isEmpty() || line(records.first()) != header()) {
        report.error = QStringLiteral("Line 1 is not the catalogue header:\n") + header();
        return report;
    }
    QList<TestDraft> tests;
    // Every line is validated before anything is written; the first bad line stops the import.
    report.error = readDrafts(records, tests);
    if (!report.ok()) return report;

    // done is returned only after commit; on a DbError the caller gets report carrying only the
    // error, never the partial lists.
    ImportReport done;
    try {
        Transaction tx = db.transaction(true);
        LockTable(db, QStringLiteral("TMain"));
        for (const TestDraft& t : tests) {
            int params = 0;
            for (const HeadingDraft& h : t.headings) params += h.params.size();
            const QString who = t.code + QStringLiteral("  ") + t.name;
            // An existing code skips the whole test; nothing is merged into it.
            if (db.scalar(QStringLiteral("SELECT 1 FROM TMain WHERE CODE=?"), {t.code}).isValid()) {
                done.skipped << who + QStringLiteral(": already in the catalogue");
                continue;
            }
            addTest(db, t);
            done.added
                << who + QStringLiteral(": %1 parameters, %2 ranges").arg(params).arg(t.rangeCount);
        }
        tx.commit();
    } catch (const DbError& e) {
        report.error = QStringLiteral("Nothing was imported: ") + e.message();
        return report;
    }
    return done;
}

ImportReport importFile(Database& db, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImportReport report;
        report.error =
            QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString());
        return report;
    }
    // The whole file is decoded as UTF-8.
    return importText(db, QString::fromUtf8(file.readAll()));
}

// Writes one row per TRefRange row, or one per parameter with none because of the left join,
// ordered by test, heading and parameter position and then RID; lines end with CRLF.
QString exportText(Database& db) {
    QString out = header() + QStringLiteral("\r\n");
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT TMain.CODE, TMain.NAME, TMain.POP, TestRepHeading.HeadName, THeading.HEADING, "
        "TDes.DES, TDes.UNIT, r.Sex, r.AgeFrom, r.AgeTo, r.AgeUnit, r.Low, r.High, r.CritLow, "
        "r.CritHigh, r.PlausLow, r.PlausHigh, r.RangeText, r.Source, r.RID, TDes.Range "
        "FROM TMain INNER JOIN THeading ON THeading.CODE = TMain.CODE "
        "INNER JOIN TDes ON TDes.CODE = THeading.CODE AND TDes.HSNO = THeading.HSNO "
        "LEFT JOIN TestRepHeading ON TestRepHeading.HID = TMain.HID "
        "LEFT JOIN TRefRange r ON r.CODE = TDes.CODE AND r.HSNO = TDes.HSNO "
        "AND r.DSNO = TDes.DSNO "
        "ORDER BY TMain.SNO, TMain.CODE, THeading.HPNo, THeading.HSNO, TDes.DPNO, TDes.DSNO, "
        "r.RID"));
    while (q.next()) {
        // Column 19 is r.RID; when it is null the parameter has no range rows.
        const bool hasRow = !q.value(19).isNull();
        QStringList f;
        for (int c = 0; c < 7; ++c) f << q.value(c).toString();
        if (hasRow) {
            f << q.value(7).toString() << number(q.value(8)) << number(q.value(9));
            // The age unit is written only when an age bound exists, matching import, which needs
            // a unit only then.
            const bool aged = !q.value(8).isNull() || !q.value(9).isNull();
            f << (aged ? q.value(10).toString() : QString());
            for (int c = 11; c <= 16; ++c) f << number(q.value(c));
            f << q.value(17).toString() << q.value(18).toString();
        } else {
            for (int c = 7; c <= 16; ++c) f << QString();
            // With every limit empty, the trimmed stored Range goes into range_text, which import
            // reads back as the parameter's free Range.
            f << q.value(20).toString().trimmed() << QString();
        }
        out += line(f) + QStringLiteral("\r\n");
    }
    return out;
}

bool exportFile(Database& db, const QString& path, QString* error) {
    const QString text = exportText(db);
    // QSaveFile replaces the target only on commit, so a failed export leaves any existing file
    // unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error =
                QStringLiteral("The file %1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace CatalogueCsv
