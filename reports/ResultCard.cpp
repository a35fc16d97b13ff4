/*
 * Prepares the result cards of one invoice for printing. prepareResultCard fills the patient block
 * and footer of the given layout, then builds the data the layout binds to in one of three ways.
 * Types A and B get a two-level grouped record set, and types C and D a flat record set bound by
 * position. The combined report stages rows per workstation into TestRepMn and TestRepDet and
 * reads them back as three levels. cardResultExpr and cardRangeExpr supply the result and range
 * columns for every path, and markVerification rewrites each ready card's verified line.
 */
#include "ResultCard.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSqlQuery>

#include "ShowReport.h"
#include "audit/AuditTrail.h"
#include "audit/Verification.h"
#include "core/Paths.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "reports/engine/ReportModel.h"

using report::Control;
using report::RecordSet;
using report::Report;

// Grouping by every selected column gives one row per distinct test of the invoice, ordered by
// code; invoiceTests reads these six columns by position.
QString invoiceTestsSql() {
    // Quoted names, so the grid's headers read the same on every back end.
    return QStringLiteral(
        "Select Invno as \"LabNo\", Code as \"Code\", Name as \"Name\", RType as \"RTYpe\", "
        "POP as \"POP\", Specimen as \"Specimen\" from QTestInvGroup where Invno=? "
        " GROUP BY InvNo, Code, NAME, RType, POP,Specimen order by Code");
}

QList<InvoiceTest> invoiceTests(Database& db, long long invNo) {
    QList<InvoiceTest> tests;
    QSqlQuery q = db.query(invoiceTestsSql(), {invNo});
    while (q.next())
        tests << InvoiceTest{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(),   q.value(4).toString(), q.value(5).toString()};
    return tests;
}

// Type A returns only the selected name. B, C and D join the names of all tests whose POP equals
// the type, and any other type gives empty text. Every name is prefixed with ", ", so the leading
// comma is cut and the result uppercased; tests x and y of type B give "X, Y".
QString testsOfType(const QList<InvoiceTest>& tests, const QString& type,
                    const QString& selectedName) {
    QString text;
    if (type == QLatin1String("A")) {
        text = selectedName;
    } else if (type == QLatin1String("B") || type == QLatin1String("C") ||
               type == QLatin1String("D")) {
        for (const InvoiceTest& t : tests)
            if (t.pop == type) text += QStringLiteral(", ") + t.name;
    }
    if (text.startsWith(QLatin1Char(','))) text = text.mid(1).trimmed();
    return text.toUpper();
}

// An empty name tells prepareResultCard that the type has no card.
QString resultCardLayout(const QString& type) {
    if (type == QLatin1String("A")) return QStringLiteral("rptSingle");
    if (type == QLatin1String("B")) return QStringLiteral("rptMulti");
    if (type == QLatin1String("C")) return QStringLiteral("rptTestM");
    if (type == QLatin1String("D")) return QStringLiteral("rptTestMLR");
    return {};
}

// TRIM also catches entries made only of spaces, so such a result counts as absent.
QString resultPresentCondition(const QString& column) {
    // An empty and a blank result are the same "nothing typed" on both back ends, and a
    // one-character result ("5", "+") is a result.
    return QStringLiteral("(%1 IS NOT NULL AND TRIM(%1) <> '')").arg(column);
}

// Joins the patient id and the date in ddMMyyyy with a hyphen; an unreadable date gives an empty
// date part, leaving "pid-".
QString patientKey(const QVariant& pid, const QVariant& rdate) {
    QDate d;
    if (rdate.typeId() == QMetaType::QDate)
        d = rdate.toDate();
    else if (rdate.typeId() == QMetaType::QDateTime)
        d = rdate.toDateTime().date();
    else
        d = QDate::fromString(rdate.toString().left(10), Qt::ISODate);
    return pid.toString() + QLatin1Char('-') + d.toString(QStringLiteral("ddMMyyyy"));
}

namespace {

const QString kSection2 = QStringLiteral("Section2");
const QString kSection3 = QStringLiteral("Section3");
const QString kSection4 = QStringLiteral("Section4");

void setCaption(Report& r, const QString& section, const QString& control, const QString& text) {
    if (Control* c = r.control(section, control)) c->caption = text;
}

void setVisible(Report& r, const QString& section, const QString& control, bool visible) {
    if (Control* c = r.control(section, control)) c->visible = visible;
}

// The patient block of Section2 from the invoice's header row. Without one (its doctor or
// patient row is gone) nothing is filled and the card is not printed: the layout's placeholders
// would print as a barcode of another invoice, and the result views leave such an invoice's
// results out as well.
bool fillPatientBlock(Database& db, Report& r, long long invNo, const QString& testsRequired) {
    // Only row 0 of the header query is used.
    const RecordSet h =
        RecordSet::fromQuery(db, QStringLiteral("select * from QLabMainH where Invno=?"), {invNo});
    if (h.rowCount() == 0) return false;
    auto text = [&h](const char* column) { return h.value(0, QLatin1String(column)).toString(); };
    const QString number = QString::number(invNo);
    const QString key =
        patientKey(h.value(0, QStringLiteral("PID")), h.value(0, QStringLiteral("RDate")));
    setCaption(r, kSection2, QStringLiteral("Label11"), text("Name").toUpper());
    setCaption(r, kSection2, QStringLiteral("Label10"), number);
    // Label9 and Label18 take the values of Label10 and Label28 wrapped in asterisks, the form
    // their barcode labels print.
    setCaption(r, kSection2, QStringLiteral("Label9"),
               QLatin1Char('*') + number + QLatin1Char('*'));
    setCaption(r, kSection2, QStringLiteral("Label12"), text("DName").toUpper());
    setCaption(r, kSection2, QStringLiteral("Label28"), key);
    setCaption(r, kSection2, QStringLiteral("Label18"), QLatin1Char('*') + key + QLatin1Char('*'));
    setCaption(r, kSection2, QStringLiteral("Label13"), testsRequired);
    // These dates print as the view's own text, unformatted.
    setCaption(r, kSection2, QStringLiteral("Label14"), text("RgDate"));
    setCaption(r, kSection2, QStringLiteral("Label29"), text("DelDat"));
    setCaption(r, kSection2, QStringLiteral("Label15"), text("Age").toUpper());
    setCaption(r, kSection2, QStringLiteral("Label16"), text("Gender").toUpper());
    setCaption(r, kSection2, QStringLiteral("Label33"), text("CONTACT"));
    setCaption(r, kSection2, QStringLiteral("Label31"), text("Address").toUpper());
    return true;
}

// The note and the signature captions with their rules; rptMulti names them differently.
void fillPageFooter(Database& db, Report& r, const ResultCardRequest& req) {
    // The layout name is compared case-insensitively; every layout other than rptMulti uses the
    // second set of names.
    const bool multi = r.name.compare(QLatin1String("rptMulti"), Qt::CaseInsensitive) == 0;
    const QString note = multi ? QStringLiteral("Label27") : QStringLiteral("Label25");
    const QString techCaption = multi ? QStringLiteral("Label26") : QStringLiteral("Label24");
    const QString consCaption = multi ? QStringLiteral("Label25") : QStringLiteral("Label23");
    const QString consRule = multi ? QStringLiteral("Line3") : QStringLiteral("Line6");
    // Without printNote, the note label keeps its design caption.
    if (req.printNote)
        setCaption(r, kSection3, note,
                   QStringLiteral("NOTE : ") + LookupValue(db, QStringLiteral("Lab"),
                                                           QStringLiteral("Note"),
                                                           QStringLiteral("InvNo=?"), {req.invNo})
                                                   .toString());
    // Line7 is the technician rule in both designs; only the consultant rule's name differs.
    setVisible(r, kSection3, techCaption, req.options.technicianSignature);
    setVisible(r, kSection3, QStringLiteral("Line7"), req.options.technicianSignature);
    setVisible(r, kSection3, consCaption, req.options.consultantSignature);
    setVisible(r, kSection3, consRule, req.options.consultantSignature);
}

// A missing or unreadable picture file leaves the control's design picture as it was.
void loadPicture(const Paths& paths, Report& r, const QString& file, const QString& control) {
    const QString path = paths.picture(file);
    if (!QFile::exists(path)) return;
    const QImage img(path);
    if (img.isNull()) return;
    if (Control* c = r.control(kSection3, control)) c->picture = img;
}

// With the heading off the report header shrinks to the configured height and prints nothing.
void collapseHeading(Report& r, int height) {
    // The address, phone and extra labels move up to the lab name's top with a height of 100, and
    // Mono shrinks to 100 by 100, so no control keeps the section taller than the configured
    // height; a layout without LLab uses top 0.
    report::Section* header = r.section(kSection4);
    if (!header) return;
    const Control* lab = header->control(QStringLiteral("LLab"));
    const int top = lab ? lab->top : 0;
    for (const char* name : {"LAd", "Lphone", "LExtra"}) {
        if (Control* c = header->control(QLatin1String(name))) {
            c->top = top;
            c->height = 100;
        }
    }
    if (Control* mono = header->control(QStringLiteral("Mono"))) {
        mono->height = 100;
        mono->width = 100;
    }
    header->height = height;
}

// Types C and D bind by position like every one-level list: the heading is filled or its
// labels hidden, the logo loaded with the heading.
RecordSet flatResultData(Database& db, const Paths& paths, Report& r,
                         const ResultCardRequest& req) {
    if (report::Section* header = r.section(kSection4)) {
        if (req.options.printLabHeading) {
            FillLabHeading(db, paths, r, kSection4);
        } else {
            for (const char* name : {"LLab", "LAd", "Lphone", "LExtra"})
                if (Control* c = header->control(QLatin1String(name))) c->visible = false;
        }
    }
    const QString only =
        req.resultsOnly ? QStringLiteral(" and ") + resultPresentCondition() : QString();
    // Type C lists name, result, range and unit; type D lists only name and result and sorts by
    // more keys. The column order matters, because BindDetailByPosition pairs the columns with the
    // detail controls by position.
    const QString sql =
        req.type == QLatin1String("C")
            ? QStringLiteral(
                  "SELECT TName, %1 AS Result, %2 AS Range, UNIT FROM QLabTest where "
                  "Invno=?")
                      .arg(cardResultExpr(req.options.printFlags),
                           cardRangeExpr(req.options.printFlags)) +
                  only + QStringLiteral(" and POP='C' order by MSNO")
            : QStringLiteral("SELECT TName, %1 AS Result FROM QLabTest where Invno=?")
                      .arg(cardResultExpr(req.options.printFlags)) +
                  only + QStringLiteral(" and POP='D' order by MSNO, Code, HPNo, DPNO");
    RecordSet data = RecordSet::fromQuery(db, sql, {req.invNo});
    BindDetailByPosition(r, data.columns());
    return data;
}

}  // namespace

QString cardResultExpr(bool printFlags) {
    return printFlags ? QStringLiteral(
                            "CASE WHEN Flag IS NULL OR Flag = '' THEN Result "
                            "ELSE Result || '  ' || Flag END")
                      : QStringLiteral("Result");
}

QString cardRangeExpr(bool printFlags) {
    return printFlags ? QStringLiteral("coalesce(RangeUsed, Range)") : QStringLiteral("Range");
}

RecordSet groupedResultData(Database& db, long long invNo, const QString& code, const QString& pop,
                            bool resultsOnly, bool printFlags) {
    // A code of only blanks counts as no code, so the whole POP type is listed.
    const bool oneTest = !code.trimmed().isEmpty();
    // Parameters follow the placeholder order: the parent binds POP then InvNo, the child only
    // InvNo, and both add the code last when one test is selected.
    QVariantList parentValues{pop, invNo};
    QVariantList childValues{invNo};
    if (oneTest) {
        parentValues << code;
        childValues << code;
    }
    const QString codeFilter = oneTest ? QStringLiteral(" and Code=?") : QString();
    const QString only =
        resultsOnly ? QStringLiteral(" and ") + resultPresentCondition() : QString();
    const QString parent =
        QStringLiteral(
            "SELECT DISTINCT InvNo, TName, HEADING, POP, CODE, HSNO, HPNo FROM QLabTest "
            "WHERE POP=? and InvNo=?") +
        codeFilter + QStringLiteral(" ORDER BY TName, HPNo");
    const QString child = QStringLiteral(
                              "SELECT DISTINCT InvNo, HEADING, DES, %1 AS Result, POP, "
                              "CODE, HSNO, DSNO, UNIT, DPNO, %2 AS Range FROM QLabTest "
                              "WHERE invNo=?")
                              .arg(cardResultExpr(printFlags), cardRangeExpr(printFlags)) +
                          codeFilter + only + QStringLiteral(" ORDER BY DPNO");
    // The Level2 child rows hang under each parent row with equal InvNo, CODE and HSNO;
    // resultsOnly filters only the child level.
    return report::shapeRecordSet(
        db, {{QString(), parent, parentValues, {}, {}},
             {QStringLiteral("Level2"),
              child,
              childValues,
              {QStringLiteral("InvNo"), QStringLiteral("CODE"), QStringLiteral("HSNO")},
              {QStringLiteral("InvNo"), QStringLiteral("CODE"), QStringLiteral("HSNO")}}});
}

RecordSet stageCombinedReport(Database& db, const QString& workstation, long long invNo,
                              bool resultsOnly, bool printFlags) {
    // The %3 slot sits before UNIT and survives the two-argument arg. The TestRepMn insert fills
    // it with "'', " for ResultLong, giving "result, '', UNIT, range", while the TestRepDet insert
    // fills it with nothing, giving "result, UNIT, range".
    const QString resultAndRange =
        QStringLiteral("%1, %3UNIT, %2").arg(cardResultExpr(printFlags), cardRangeExpr(printFlags));
    const QString only =
        resultsOnly ? QStringLiteral(" and ") + resultPresentCondition() : QString();
    // The deletes, the inserts and the reads of shapeRecordSet all happen inside this one
    // transaction, before the commit.
    Transaction tx = db.transaction(true);
    // Two prints of one workstation (two program instances) queue here instead of deleting and
    // reading each other's rows.
    if (db.kind() == Dialect::Kind::Postgres)
        db.query(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(CAST(? AS text)))"),
                 {workstation});
    // Staged rows are keyed by workstation in CompN, so each workstation clears and refills only
    // its own.
    db.exec(QStringLiteral("Delete from TestRepMn where CompN=?"), {workstation});
    db.exec(QStringLiteral("Delete from TestRepDet where CompN=?"), {workstation});
    // Every POP type except D goes to TestRepMn with its result, unit and range, and resultsOnly
    // filters these rows.
    db.exec(QStringLiteral("INSERT INTO TestRepMn (TSNO, HID, THeading, Code, TName, HSNO, "
                           "Heading, Result, ResultLong, Units, NRange, InvNo, POP, DPNO, HPNO, "
                           "MSNO, CompN) "
                           "SELECT TSNO, HID, HeadName, Code, NAME, HSNO, Heading, ") +
                resultAndRange.arg(QStringLiteral("'', ")) +
                QStringLiteral(", Invno, POP, DPNO, HPNO, MSNO, ? From QJointRep where InvNo=?") +
                only + QStringLiteral(" and POP<>'D'"),
            {workstation, invNo});
    // Long results print whatever they hold. Their text runs across the result, unit and
    // range columns of the line, so a long result's line carries no unit or range to print
    // over it.
    db.exec(QStringLiteral("INSERT INTO TestRepMn (TSNO, HID, THeading, Code, TName, HSNO, "
                           "Heading, Result, ResultLong, Units, NRange, InvNo, POP, DPNO, HPNO, "
                           "MSNO, CompN) "
                           "SELECT TSNO, HID, HeadName, Code, NAME, HSNO, Heading, ' ', Result, "
                           "'', '', Invno, POP, DPNO, HPNO, MSNO, ? From QJointRep "
                           "where InvNo=? and POP='D'"),
            {workstation, invNo});
    // Only types A and B carry parameter lines, so only they are copied to TestRepDet, each with
    // its DSNO and description.
    db.exec(QStringLiteral("INSERT INTO TestRepDet (TSNO, HID, THeading, Code, TName, HSNO, "
                           "Heading, DSNO, TDes, Result, Units, NRange, InvNo, POP, DPNO, HPNO, "
                           "CompN) "
                           "SELECT TSNO, HID, HeadName, Code, NAME, HSNO, HEADING, DSNO, DES, ") +
                resultAndRange.arg(QString()) +
                QStringLiteral(", Invno, POP, DPNO, HPNO, ? From QJointRep "
                               "where InvNo=? and POP in ('A','B')"),
            {workstation, invNo});

    // Three levels: departments by HID, then each department's tests and headings through
    // QLabTestRB, then the parameter lines of each heading matched on HID, Code and HSNO. All
    // three bind InvNo and then the workstation.
    const QString departments = QStringLiteral(
        "SELECT DISTINCT HID, THeading FROM TestRepMn WHERE InvNo=? and CompN=? "
        "and POP IS NOT NULL order by HID");
    const QString headings = QStringLiteral(
        "SELECT HID, HSNO, THeading, Code, TName, Heading, Result, ResultLong, Units, NRange "
        "from QLabTestRB WHERE InvNo=? and CompN=? order by MSNO, Code, POP, HPNO");
    // Grouping over every selected column plus POP collapses identical parameter lines into one.
    const QString parameters =
        QStringLiteral(
            "SELECT HID, HSNO, DSNO, THeading, Code, TName, Heading, TDes, Result, Units, NRange, "
            "DPNO FROM TestRepDet where InvNo=? and CompN=?") +
        only +
        QStringLiteral(
            " GROUP BY HID, HSNO, Heading, DSNO, THeading, Code, TName, TDes, Result, "
            "Units, NRange, POP, DPNO order by POP, DPNO");
    const QVariantList keys{invNo, workstation};
    RecordSet data = report::shapeRecordSet(
        db,
        {{QString(), departments, keys, {}, {}},
         {QStringLiteral("L2"), headings, keys, {QStringLiteral("HID")}, {QStringLiteral("HID")}},
         {QStringLiteral("L3"),
          parameters,
          keys,
          {QStringLiteral("HID"), QStringLiteral("Code"), QStringLiteral("HSNO")},
          {QStringLiteral("HID"), QStringLiteral("Code"), QStringLiteral("HSNO")}}});
    // The commit comes only after shapeRecordSet has read the staged rows.
    tx.commit();
    return data;
}

namespace {

/// The verified line of a card: as it always read when the invoice's tests need no verification;
/// else who verified and when, or "NOT VERIFIED" in its place. A card printed again after a
/// result changed says "AMENDED" with the time of the change.
void markVerification(Database& db, Report& layout, long long invNo) {
    // Only controls whose caption begins with this text are rewritten, in every section of the
    // layout.
    const QString fixed = QStringLiteral("Electronically Verified");
    const Verification::Status status = Verification(db).status(invNo);
    const QList<AuditEntry> history = AuditTrail(db).entriesOf(invNo);
    std::optional<AuditEntry> firstPrint;
    std::optional<AuditEntry> lastChange;
    for (const AuditEntry& e : history) {
        // firstPrint is the first printed entry met in the history list, and lastChange the last
        // typed or changed one.
        if (e.kind == AuditKind::printed() && !firstPrint) firstPrint = e;
        if (e.kind == AuditKind::typed() || e.kind == AuditKind::changed()) lastChange = e;
    }
    // The entries are compared by hno: a print with hno 5 and a change with hno 8 add the AMENDED
    // suffix, while no print or no change adds nothing.
    const bool amended = firstPrint && lastChange && lastChange->hno > firstPrint->hno;
    for (report::Section& section : layout.sections)
        for (report::Control& c : section.controls) {
            if (!c.caption.startsWith(fixed)) continue;
            // When verification is not in use, the fixed text stays. Otherwise only Verified or
            // Released name the verifiers and the time, and every other state reads NOT VERIFIED.
            if (status.used())
                c.caption =
                    status.state == Verification::State::Verified ||
                            status.state == Verification::State::Released
                        ? QStringLiteral("Verified by %1 on %2")
                              .arg(status.verifiers.join(QStringLiteral(", ")),
                                   status.verifiedAt.toString(QStringLiteral("dd-MMM-yyyy hh:mm")))
                        : QStringLiteral("NOT VERIFIED");
            if (amended)
                c.caption += QStringLiteral("   AMENDED %1")
                                 .arg(lastChange->at.toString(QStringLiteral("dd-MMM-yyyy hh:mm")));
        }
}

}  // namespace

// Refuses only when unverified cards are not allowed, verification is in use for the invoice, and
// its state is neither Verified nor Released.
bool unverifiedCardRefused(Database& db, long long invNo) {
    Verification v(db);
    if (v.unverifiedCardsAllowed()) return false;
    const Verification::Status s = v.status(invNo);
    return s.used() && s.state != Verification::State::Verified &&
           s.state != Verification::State::Released;
}

ResultCardStatus prepareResultCard(Database& db, const Paths& paths, Report& layout,
                                   const ResultCardRequest& req, RecordSet& data) {
    // The combined report skips the type check and puts the lab heading in Section2, not Section4.
    if (req.combined) {
        if (!fillPatientBlock(db, layout, req.invNo, req.testsRequired))
            return ResultCardStatus::NoInvoice;
        fillPageFooter(db, layout, req);
        data = stageCombinedReport(db, req.workstation, req.invNo, req.resultsOnly,
                                   req.options.printFlags);
        if (req.options.printLabHeading) FillLabHeading(db, paths, layout, kSection2);
        setVisible(layout, kSection2, QStringLiteral("Label26"), req.options.printLabHeading);
        // txtTName in Section6 is bound to THeading, with its data member cleared.
        if (Control* t = layout.control(QStringLiteral("Section6"), QStringLiteral("txtTName"))) {
            t->dataMember.clear();
            t->dataField = QStringLiteral("THeading");
        }
        markVerification(db, layout, req.invNo);
        return ResultCardStatus::Ready;
    }

    // An unknown type returns Nothing before any database read; a known type without a header row
    // returns NoInvoice.
    if (resultCardLayout(req.type).isEmpty()) return ResultCardStatus::Nothing;
    if (!fillPatientBlock(db, layout, req.invNo, req.testsRequired))
        return ResultCardStatus::NoInvoice;
    fillPageFooter(db, layout, req);
    // With the heading off it collapses here; with it on, types A and B fill it below, while C and
    // D fill or hide it in flatResultData.
    if (!req.options.printLabHeading) collapseHeading(layout, req.options.headingHeight);
    if (req.options.useDoctorSign)
        loadPicture(paths, layout, QStringLiteral("Doctor.jpg"), QStringLiteral("DSing"));
    if (req.options.useTechnicianSign)
        loadPicture(paths, layout, QStringLiteral("LabAtt.jpg"), QStringLiteral("TechSing"));

    if (req.type == QLatin1String("A") || req.type == QLatin1String("B")) {
        if (req.options.printLabHeading) FillLabHeading(db, paths, layout, kSection4);
        // Only type A narrows to the requested code; type B passes no code and lists every test of
        // its type.
        data =
            groupedResultData(db, req.invNo, req.type == QLatin1String("A") ? req.code : QString(),
                              req.type, req.resultsOnly, req.options.printFlags);
    } else {
        data = flatResultData(db, paths, layout, req);
    }
    // Both paths end by rewriting the verified line before reporting Ready.
    markVerification(db, layout, req.invNo);
    return ResultCardStatus::Ready;
}
