#include "Schema.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include "Database.h"

namespace {

using T = Dialect::Type;

Schema::Column c(const char* name, T type, int length = 0, bool notNull = false) {
    return {QString::fromLatin1(name), type, length, notNull};
}

Schema::ForeignKey fk(const char* name, const char* column, const char* refTable,
                      const char* refColumn) {
    return {QString::fromLatin1(name), QString::fromLatin1(column), QString::fromLatin1(refTable),
            QString::fromLatin1(refColumn)};
}

QList<Schema::Table> buildTables() {
    QList<Schema::Table> t;
    t.append({QStringLiteral("TestRepHeading"),
              {c("HID", T::Int, 0, true), c("HeadName", T::Text, 50)},
              {QStringLiteral("HID")},
              {}});
    t.append({QStringLiteral("TMain"),
              {c("SNO", T::Int), c("CODE", T::Text, 50, true), c("NAME", T::Text, 100),
               c("Price", T::Dec), c("POP", T::Text, 1), c("HID", T::Int), c("MSNO", T::Int),
               c("MrktPr", T::Real),
               // How many people verify its results before release (0, 1 or 2; empty is 0).
               c("Verifiers", T::Int)},
              {QStringLiteral("CODE")},
              {fk("FK_Tmain_TestRepHeading", "HID", "TestRepHeading", "HID")}});
    t.append(
        {QStringLiteral("THeading"),
         {c("CODE", T::Text, 50), c("HSNO", T::Int), c("HEADING", T::Text, 100), c("HPNo", T::Int)},
         {},
         {}});
    t.append(
        {QStringLiteral("TDes"),
         {c("CODE", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int), c("DES", T::Text, 100),
          c("UNIT", T::Text, 50), c("RESULT", T::Text), c("DPNO", T::Int), c("Range", T::Text)},
         {},
         {}});
    t.append({QStringLiteral("Patient"),
              {c("PID", T::Int, 0, true), c("Name", T::Text, 100), c("RefTag", T::Text, 50),
               c("RefName", T::Text, 100), c("Gender", T::Text, 10), c("Age", T::Text, 20),
               c("Contact", T::Text, 50), c("Address", T::Text, 200), c("RDate", T::Date)},
              {QStringLiteral("PID")},
              {}});
    t.append({QStringLiteral("Doctor"),
              {c("DID", T::Int, 0, true), c("DName", T::Text, 100), c("Address", T::Text, 200),
               c("Contact", T::Text, 50), c("ACode", T::Text, 20)},
              {QStringLiteral("DID")},
              {}});
    t.append(
        {QStringLiteral("Lab"),
         {c("InvNo", T::Int, 0, true), c("PID", T::Int), c("Did", T::Int), c("Dat", T::Date),
          c("DelDat", T::DateTime), c("BillT", T::Dec), c("Disc", T::Dec), c("Rec", T::Dec),
          c("Bal", T::Dec), c("Operator", T::Text, 50), c("EDT", T::Bit), c("Result", T::Bit),
          c("Token", T::Int), c("CNCL", T::Bit), c("EdtLock", T::Bit), c("Note", T::Text, 200)},
         {QStringLiteral("InvNo")},
         {}});
    t.append({QStringLiteral("LabTest"),
              {c("Invno", T::Int), c("TSNO", T::Int), c("Code", T::Text, 50), c("HSNO", T::Int),
               c("DSNO", T::Int), c("Result", T::Text),
               // Frozen when the result is stored: the range printed and the flag given.
               c("RangeUsed", T::Text), c("Flag", T::Text, 4),
               // "D" when the result moved beyond its delta limit from the patient's previous one.
               c("Delta", T::Text, 1)},
              {},
              {}});
    t.append({QStringLiteral("LabTestRate"),
              {c("Invno", T::Int), c("TSNO", T::Int), c("Code", T::Text, 50), c("Rate", T::Int),
               c("Disc", T::Int), c("NetRate", T::Int)},
              {},
              {fk("FK_LabTestRate_Lab", "Invno", "Lab", "InvNo"),
               fk("FK_LabTestRate_TMain", "Code", "TMain", "CODE")}});
    t.append(
        {QStringLiteral("TestSpecimen"),
         {c("InvNo", T::Int, 0, true), c("Code", T::Text, 50, true), c("Specimen", T::Text, 50)},
         {},
         {fk("FK_TestSpecimen_Lab", "InvNo", "Lab", "InvNo"),
          fk("FK_TestSpecimen_TMain", "Code", "TMain", "CODE")}});
    t.append({QStringLiteral("TempLabTest"),
              {c("Invno", T::Int), c("TSNO", T::Int), c("Code", T::Text, 50), c("HSNO", T::Int),
               c("DSNO", T::Int), c("Result", T::Text), c("CompN", T::Text, 50), c("Rate", T::Real),
               c("Disc", T::Int), c("NetRate", T::Int), c("Specimen", T::Text, 20),
               c("Instance", T::Text, 40)},
              {},
              {}});
    t.append(
        {QStringLiteral("TestRepMn"),
         {c("TSNO", T::Int), c("HID", T::Int), c("THeading", T::Text, 50), c("Code", T::Text, 50),
          c("TName", T::Text, 100), c("HSNO", T::Int), c("Heading", T::Text, 100),
          c("Result", T::Text), c("ResultLong", T::Text), c("Units", T::Text, 50),
          c("NRange", T::Text), c("InvNo", T::Int), c("CompN", T::Text, 50), c("POP", T::Text, 50),
          c("DPNO", T::Int), c("HPNO", T::Int), c("MSNO", T::Int)},
         {},
         {}});
    t.append(
        {QStringLiteral("TestRepDet"),
         {c("TSNO", T::Int), c("HID", T::Int), c("THeading", T::Text, 50), c("Code", T::Text, 50),
          c("TName", T::Text, 100), c("HSNO", T::Int), c("Heading", T::Text, 100),
          c("DSNO", T::Int), c("TDes", T::Text, 100), c("Result", T::Text), c("Units", T::Text, 50),
          c("NRange", T::Text), c("InvNo", T::Int), c("CompN", T::Text, 50), c("POP", T::Text, 50),
          c("DPNO", T::Int), c("HPNO", T::Int)},
         {},
         {}});
    t.append({QStringLiteral("usr"),
              {c("USRID", T::Int, 0, true), c("Name", T::Text, 50), c("Address", T::Text, 200),
               c("PhNo", T::Text, 50), c("PW", T::Text, 200)},
              {QStringLiteral("USRID")},
              {}});
    // The lab's one administrator credential for "Admin Section" (row ID 1): name and hash.
    t.append({QStringLiteral("AdminLogin"),
              {c("ID", T::Int, 0, true), c("Name", T::Text, 50), c("PW", T::Text, 200)},
              {QStringLiteral("ID")},
              {}});
    t.append({QStringLiteral("UsrRight"),
              {c("UsrID", T::Int), c("Sect", T::Int), c("Viw", T::Bit), c("Sav", T::Bit),
               c("Edt", T::Bit), c("Dlt", T::Bit), c("Rpt", T::Bit),
               // Verify results (laboratory section only); empty is no right.
               c("Vrf", T::Bit)},
              {},
              {}});
    t.append({QStringLiteral("Info"),
              {c("NBR", T::Int), c("SNO", T::Int), c("Valu1", T::Text), c("Valu2", T::Text),
               c("Description", T::Text, 100), c("Picture", T::Blob), c("FileLength", T::Int)},
              {},
              {}});
    t.append({QStringLiteral("DefaultPrinter"),
              {c("SNO", T::Int, 0, true), c("PrinterName", T::Text, 100), c("Def", T::Bit),
               c("UID", T::Int), c("CompN", T::Text, 30)},
              {},
              {}});
    // Reference ranges of a parameter by sex and age (ranges/ReferenceRanges.h). Sex is "M",
    // "F" or empty; AgeUnit is "d", "m" or "y"; any limit may be empty.
    t.append({QStringLiteral("TRefRange"),
              {c("RID", T::Int, 0, true), c("CODE", T::Text, 50), c("HSNO", T::Int),
               c("DSNO", T::Int), c("Sex", T::Text, 1), c("AgeFrom", T::Real), c("AgeTo", T::Real),
               c("AgeUnit", T::Text, 1), c("Low", T::Real), c("High", T::Real),
               c("CritLow", T::Real), c("CritHigh", T::Real), c("PlausLow", T::Real),
               c("PlausHigh", T::Real), c("RangeText", T::Text, 200), c("Source", T::Text, 300)},
              {QStringLiteral("RID")},
              {}});
    // Instruments that send results (instruments/): protocol, transport and where their
    // messages carry the sample number and the test code. CompN is the workstation that runs
    // the receiver; Transport is "tcp" (we listen), "tcp-client" (it listens) or "serial".
    t.append(
        {QStringLiteral("AnInstrument"),
         {c("InstrID", T::Int, 0, true), c("Name", T::Text, 50, true), c("Protocol", T::Text, 10),
          c("Transport", T::Text, 20), c("Host", T::Text, 100), c("Port", T::Int),
          c("SerialPort", T::Text, 100), c("Baud", T::Int), c("Parity", T::Text, 10),
          c("DataBits", T::Int), c("StopBits", T::Int), c("SampleField", T::Text, 10),
          c("SampleComp", T::Int), c("CodeComp", T::Int), c("CompN", T::Text, 50)},
         {QStringLiteral("InstrID")},
         {}});
    // An instrument's code for a test to the catalogue's parameter; Factor and Unit for
    // instruments that report in another unit; Words maps qualitative answers ("POS=Positive").
    t.append(
        {QStringLiteral("AnCodeMap"),
         {c("InstrID", T::Int), c("ACode", T::Text, 50), c("CODE", T::Text, 50), c("HSNO", T::Int),
          c("DSNO", T::Int), c("Factor", T::Real), c("Unit", T::Text, 50), c("Words", T::Text)},
         {},
         {}});
    // Every message as it arrived; Digest finds a second sending of the same bytes.
    t.append({QStringLiteral("AnMessage"),
              {c("MsgID", T::Int, 0, true), c("InstrID", T::Int), c("Received", T::DateTime),
               c("Bytes", T::Blob), c("Digest", T::Text, 64), c("Outcome", T::Text)},
              {QStringLiteral("MsgID")},
              {}});
    // Results that could not be placed, with why; State "queued", "assigned" or "discarded".
    t.append({QStringLiteral("AnQueue"),
              {c("QID", T::Int, 0, true), c("InstrID", T::Int), c("MsgID", T::Int),
               c("Received", T::DateTime), c("SampleNo", T::Text, 50), c("ACode", T::Text, 50),
               c("Value", T::Text), c("Unit", T::Text, 50), c("Flags", T::Text, 50),
               c("Reason", T::Text, 200), c("State", T::Text, 10), c("Invno", T::Int),
               c("CODE", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int),
               c("DoneBy", T::Text, 50), c("DoneAt", T::DateTime)},
              {QStringLiteral("QID")},
              {}});
    // Values an instrument gave for a result line: State "stored" (it wrote the line),
    // "waiting" (beside a typed or released result), "accepted" or "discarded" by DoneBy.
    t.append({QStringLiteral("AnValue"),
              {c("VID", T::Int, 0, true), c("InstrID", T::Int), c("MsgID", T::Int),
               c("Invno", T::Int), c("CODE", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int),
               c("Value", T::Text), c("State", T::Text, 10), c("Received", T::DateTime),
               c("DoneBy", T::Text, 50), c("DoneAt", T::DateTime)},
              {QStringLiteral("VID")},
              {}});
    // Tube labels: copies per specimen (a specimen not listed gets one), and each
    // workstation's label printer, one of its DefaultPrinter rows.
    t.append({QStringLiteral("LabelCopies"),
              {c("Specimen", T::Text, 50, true), c("Copies", T::Int)},
              {QStringLiteral("Specimen")},
              {}});
    t.append({QStringLiteral("LabelPrinter"),
              {c("CompN", T::Text, 30, true), c("PrinterName", T::Text, 100)},
              {QStringLiteral("CompN")},
              {}});
    // Delta check limits of a parameter (history/DeltaCheck.h); an empty look-back checks
    // nothing.
    t.append({QStringLiteral("DeltaLimit"),
              {c("CODE", T::Text, 50, true), c("HSNO", T::Int, 0, true), c("DSNO", T::Int, 0, true),
               c("AbsLimit", T::Real), c("PctLimit", T::Real), c("LookBack", T::Int)},
              {QStringLiteral("CODE"), QStringLiteral("HSNO"), QStringLiteral("DSNO")},
              {}});
    // A result stored beyond its delta limit: what it replaced in the patient's history and who
    // confirmed it.
    t.append({QStringLiteral("DeltaConfirm"),
              {c("Invno", T::Int), c("Code", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int),
               c("PrevValue", T::Text), c("PrevInvno", T::Int), c("NewValue", T::Text),
               c("Usr", T::Text, 50), c("CompN", T::Text, 50), c("At", T::DateTime)},
              {},
              {}});
    // Quality control (qc/QcStore.h): one control level of a lot for one parameter, with its
    // target (entered, or computed from its first runs when Computed is 1).
    t.append({QStringLiteral("QcLot"),
              {c("LotID", T::Int, 0, true), c("Name", T::Text, 50), c("Level", T::Int),
               c("Code", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int),
               c("LotNo", T::Text, 50), c("Expiry", T::Date), c("TargetMean", T::Real),
               c("TargetSD", T::Real), c("Computed", T::Int)},
              {QStringLiteral("LotID")},
              {}});
    // A run: the control values of one time on one instrument for one parameter. A rejected
    // run holds the parameter's later patient results until someone accepts it.
    t.append({QStringLiteral("QcRun"),
              {c("RunID", T::Int, 0, true), c("RunTime", T::DateTime), c("Instrument", T::Text, 50),
               c("Code", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int), c("Rejected", T::Int),
               c("EnteredBy", T::Text, 50), c("AcceptedBy", T::Text, 50),
               c("AcceptedAt", T::DateTime), c("AcceptNote", T::Text, 200)},
              {QStringLiteral("RunID")},
              {}});
    // One value per lot and run, its z-score against the target and the rules it broke.
    t.append({QStringLiteral("QcValue"),
              {c("RunID", T::Int, 0, true), c("LotID", T::Int, 0, true), c("RunTime", T::DateTime),
               c("Value", T::Real), c("Z", T::Real), c("Rules", T::Text, 50)},
              {QStringLiteral("RunID"), QStringLiteral("LotID")},
              {fk("FK_QcValue_QcRun", "RunID", "QcRun", "RunID"),
               fk("FK_QcValue_QcLot", "LotID", "QcLot", "LotID")}});
    // When a patient's result of a parameter under control was stored: a rejected run holds
    // the results measured after it.
    t.append({QStringLiteral("QcMeasured"),
              {c("Invno", T::Int), c("Code", T::Text, 50), c("HSNO", T::Int), c("DSNO", T::Int),
               c("MeasuredAt", T::DateTime)},
              {},
              {}});
    // A critical result (LL/HH) waiting to be telephoned, and the call once recorded
    // (calls/CriticalCalls.h). State 0 open, 1 called, 2 closed without a call; CorrectedTo and
    // CorrectedAt mark an open record whose result was corrected to a value that is not critical.
    t.append({QStringLiteral("CriticalCall"),
              {c("CallID", T::Int, 0, true),
               c("InvNo", T::Int),
               c("Code", T::Text, 50),
               c("HSNO", T::Int),
               c("DSNO", T::Int),
               c("Result", T::Text),
               c("Flag", T::Text, 4),
               c("OpenedAt", T::DateTime),
               c("OpenedBy", T::Text, 50),
               c("Workstation", T::Text, 50),
               c("CorrectedTo", T::Text),
               c("CorrectedAt", T::DateTime),
               c("State", T::Int),
               c("ToldName", T::Text, 100),
               c("ToldRole", T::Text, 50),
               c("Phone", T::Text, 50),
               c("CalledAt", T::DateTime),
               c("ReadBack", T::Bit),
               c("Comment", T::Text, 200),
               c("RecordedBy", T::Text, 50),
               c("RecordedAt", T::DateTime)},
              {QStringLiteral("CallID")},
              {}});
    // The history of results, notes, verifications and printouts: rows are only ever added,
    // numbered in order (HNo), each hashed over its own fields and the row before it.
    t.append(
        {QStringLiteral("AuditTrail"),
         {c("HNo", T::Int, 0, true), c("InvNo", T::Int), c("Code", T::Text, 50), c("HSNO", T::Int),
          c("DSNO", T::Int), c("Kind", T::Text, 20), c("OldValue", T::Text), c("NewValue", T::Text),
          c("Unit", T::Text, 50), c("UserName", T::Text, 50), c("Workstation", T::Text, 50),
          c("At", T::DateTime), c("Source", T::Text, 20), c("Instrument", T::Text, 50),
          c("Reason", T::Text), c("PrevHash", T::Text, 64), c("Hash", T::Text, 64)},
         {},
         {}});
    // Invoices whose history the bulk delete may remove, inside its own transaction only.
    t.append({QStringLiteral("AuditPurge"), {c("InvNo", T::Int)}, {}, {}});
    // Who verified an invoice since its results last changed: one row per person.
    t.append({QStringLiteral("LabVerify"),
              {c("InvNo", T::Int, 0, true), c("UserName", T::Text, 50, true),
               c("Workstation", T::Text, 50), c("At", T::DateTime)},
              {QStringLiteral("InvNo"), QStringLiteral("UserName")},
              {}});
    // The last invoice number given (row Id 1) and each day's last token (db/InvoiceNumbers.h).
    t.append({QStringLiteral("InvoiceCounter"),
              {c("Id", T::Int, 0, true), c("LastInvNo", T::Int)},
              {QStringLiteral("Id")},
              {}});
    t.append({QStringLiteral("TokenCounter"),
              {c("Dat", T::Date, 0, true), c("LastToken", T::Int)},
              {QStringLiteral("Dat")},
              {}});
    // Lines of an invoice as the day totals count them, written by the save that wrote them;
    // an invoice without a row here is counted from its lines.
    t.append({QStringLiteral("InvoiceLines"),
              {c("InvNo", T::Int, 0, true), c("Lines", T::Int)},
              {QStringLiteral("InvNo")},
              {fk("FK_InvoiceLines_Lab", "InvNo", "Lab", "InvNo")}});
    return t;
}

// Views as the original server defined them; %RgDate% and %DelDat% are the formatted dates.
const char* const kQLabTestWORColumns =
    "Lab.InvNo, Lab.PID, TestSpecimen.Specimen, Lab.Dat, Lab.DelDat, Lab.BillT, Lab.Disc, "
    "Lab.Rec, Lab.Bal, Lab.Operator, Lab.EDT, TMain.CODE, LabTest.TSNO, LabTest.Result, "
    "Patient.Name AS PName, Patient.Gender, Patient.Age, Patient.Contact, Patient.RefTag, "
    "Patient.RefName, Patient.Address, Patient.RDate, Doctor.DID, Doctor.DName, "
    "Doctor.Address AS DAddress, Doctor.Contact AS DContact, TMain.SNO, TMain.NAME AS TName, "
    "TMain.POP, THeading.HSNO, THeading.HEADING, THeading.HPNo, TDes.DSNO, TDes.DES, TDes.UNIT, "
    "TMain.Price, TDes.DPNO";
// The frozen range and flag of a result line, after each view's own columns.
const char* const kFrozenColumns = ", LabTest.Flag, LabTest.RangeUsed";

const char* const kQLabTestFrom =
    " FROM Lab INNER JOIN LabTest ON Lab.InvNo = LabTest.Invno"
    " INNER JOIN Patient ON Lab.PID = Patient.PID"
    " INNER JOIN Doctor ON Lab.Did = Doctor.DID"
    " INNER JOIN TDes ON LabTest.Code = TDes.CODE AND LabTest.DSNO = TDes.DSNO"
    " AND LabTest.HSNO = TDes.HSNO"
    " INNER JOIN THeading ON TDes.CODE = THeading.CODE AND TDes.HSNO = THeading.HSNO"
    " INNER JOIN TMain ON LabTest.Code = TMain.CODE AND THeading.CODE = TMain.CODE"
    " INNER JOIN TestSpecimen ON Lab.InvNo = TestSpecimen.InvNo"
    " AND TMain.CODE = TestSpecimen.Code";

QString viewBody(const Dialect& d, const QString& view) {
    const QString v = view.toLower();
    if (v == QLatin1String("qlabtestwor"))
        return QStringLiteral("SELECT ") + QLatin1String(kQLabTestWORColumns) +
               QLatin1String(kFrozenColumns) + QLatin1String(kQLabTestFrom);
    if (v == QLatin1String("qlabtest"))
        return QStringLiteral("SELECT ") + QLatin1String(kQLabTestWORColumns) +
               QStringLiteral(", TDes.Range, TMain.MSNO") + QLatin1String(kFrozenColumns) +
               QLatin1String(kQLabTestFrom);
    if (v == QLatin1String("qtestmain"))
        return QStringLiteral(
            "SELECT TMain.SNO, TMain.CODE, TMain.NAME, THeading.HSNO, THeading.HEADING, TDes.DSNO, "
            "TDes.DES, TDes.UNIT, TDes.RESULT, TMain.Price, TMain.POP, TDes.Range, TMain.HID "
            "FROM TMain INNER JOIN THeading ON TMain.CODE = THeading.CODE "
            "INNER JOIN TDes ON THeading.CODE = TDes.CODE AND THeading.HSNO = TDes.HSNO");
    if (v == QLatin1String("qlabmainh"))
        return QStringLiteral(
                   "SELECT Patient.PID, Patient.Name, Patient.RefTag, Patient.RefName, "
                   "Patient.Gender, Patient.Age, Patient.Contact, Patient.Address, %1 AS RgDate, "
                   "Patient.RDate, Lab.InvNo, Lab.Dat, %2 AS DelDat, Lab.BillT, Lab.Disc, Lab.Rec, "
                   "Lab.Bal, Lab.EDT, Doctor.DID, Doctor.DName, Lab.Token, Lab.CNCL, Lab.EdtLock, "
                   "Lab.Result, Lab.Note "
                   "FROM Doctor INNER JOIN Lab ON Doctor.DID = Lab.Did "
                   "INNER JOIN Patient ON Lab.PID = Patient.PID")
            .arg(d.weekdayDateExpr(QStringLiteral("Patient.RDate")),
                 d.weekdayDateExpr(QStringLiteral("Lab.DelDat")));
    if (v == QLatin1String("qlabmain"))
        return QStringLiteral(
            "SELECT Patient.PID, Patient.Name, Patient.RefTag, Patient.RefName, Patient.Gender, "
            "Patient.Age, Patient.Contact, Patient.Address AS PAddress, Patient.RDate, Lab.InvNo, "
            "TestSpecimen.Specimen, Lab.Dat, Lab.DelDat, Lab.BillT, Lab.Disc, Lab.Rec, Lab.Bal, "
            "Lab.EDT, Doctor.DID, Doctor.DName, Doctor.Address AS DAddress, "
            "Doctor.Contact AS DContact, Lab.Token, Lab.CNCL, Lab.EdtLock, Lab.Result, Lab.Note "
            "FROM Doctor INNER JOIN Lab ON Doctor.DID = Lab.Did "
            "INNER JOIN Patient ON Lab.PID = Patient.PID "
            "INNER JOIN TestSpecimen ON Lab.InvNo = TestSpecimen.InvNo");
    if (v == QLatin1String("qtestinvgroup"))
        return QStringLiteral(
            "SELECT Lab.InvNo, Lab.Dat, LabTest.Code, TMain.NAME, Lab.EDT, "
            "CASE TMain.POP WHEN 'A' THEN 'Single Page' WHEN 'B' THEN 'Multi Sigle' "
            "WHEN 'C' THEN 'Mix' WHEN 'D' THEN 'Long Result' END AS RType, "
            "TMain.POP, TMain.Price, TMain.MrktPr, TestSpecimen.Specimen, LabTest.HSNO, "
            "LabTest.DSNO, LabTest.TSNO, LabTest.Result, LabTestRate.Rate, LabTestRate.Disc, "
            "LabTestRate.NetRate "
            "FROM Lab INNER JOIN LabTest ON Lab.InvNo = LabTest.Invno "
            "INNER JOIN TMain ON LabTest.Code = TMain.CODE "
            "INNER JOIN LabTestRate ON TMain.CODE = LabTestRate.Code "
            "AND Lab.InvNo = LabTestRate.Invno "
            "LEFT OUTER JOIN TestSpecimen ON Lab.InvNo = TestSpecimen.InvNo "
            "AND TMain.CODE = TestSpecimen.Code "
            "GROUP BY Lab.InvNo, Lab.Dat, LabTest.Code, TMain.NAME, Lab.EDT, TMain.POP, "
            "TMain.Price, TMain.MrktPr, TestSpecimen.Specimen, LabTest.HSNO, LabTest.DSNO, "
            "LabTest.TSNO, LabTest.Result, LabTestRate.Rate, LabTestRate.Disc, "
            "LabTestRate.NetRate");
    if (v == QLatin1String("qjointrep"))
        return QStringLiteral(
            "SELECT LabTest.Invno, TestRepHeading.HID, TestRepHeading.HeadName, LabTest.TSNO, "
            "LabTest.Code, TMain.NAME, LabTest.HSNO, THeading.HEADING, LabTest.DSNO, TDes.DES, "
            "LabTest.Result, TMain.POP, TDes.Range, TDes.UNIT, THeading.HPNo, TDes.DPNO, "
            "TMain.MSNO, LabTest.Flag, LabTest.RangeUsed "
            "FROM Lab INNER JOIN LabTest ON Lab.InvNo = LabTest.Invno "
            "INNER JOIN THeading ON LabTest.Code = THeading.CODE "
            "INNER JOIN TMain ON THeading.CODE = TMain.CODE "
            "INNER JOIN TDes ON LabTest.Code = TDes.CODE AND LabTest.HSNO = TDes.HSNO "
            "AND LabTest.DSNO = TDes.DSNO AND THeading.CODE = TDes.CODE "
            "AND THeading.HSNO = TDes.HSNO "
            "INNER JOIN TestRepHeading ON TMain.HID = TestRepHeading.HID");
    if (v == QLatin1String("qlabtestrb"))
        return QStringLiteral(
            "SELECT HID, HSNO, THeading, InvNo, CompN, POP, MSNO, Code, TName, Heading, "
            "' ' AS Result, ' ' AS ResultLong, ' ' AS Units, ' ' AS NRange, HPNO "
            "FROM TestRepMn WHERE POP = 'A' OR POP = 'B' "
            "GROUP BY HID, HSNO, MSNO, Heading, THeading, InvNo, CompN, POP, Code, TName, HPNO "
            "UNION "
            "SELECT HID, HSNO, THeading, InvNo, CompN, POP, MSNO, Code, TName, Heading, "
            "Result, ResultLong, Units, NRange, HPNO "
            "FROM TestRepMn WHERE POP <> 'A' AND POP <> 'B' "
            "GROUP BY HID, HSNO, THeading, InvNo, CompN, POP, MSNO, Code, TName, Heading, "
            "Result, ResultLong, Units, NRange, HPNO");
    if (v == QLatin1String("qlabtestpop"))
        return QStringLiteral(
            "SELECT InvNo, HID, THeading, POP FROM TestRepMn WHERE POP IS NOT NULL "
            "GROUP BY InvNo, HID, THeading, POP");
    if (v == QLatin1String("qtestgroup"))
        return QStringLiteral(
            "SELECT TMain.CODE, THeading.HEADING AS Heading, TDes.DES AS Des, TMain.POP, "
            "TDes.UNIT, TDes.RESULT AS Result, THeading.HSNO, TDes.DSNO, THeading.HPNo, TDes.DPNO "
            "FROM TMain INNER JOIN THeading ON TMain.CODE = THeading.CODE "
            "INNER JOIN TDes ON THeading.CODE = TDes.CODE AND THeading.HSNO = TDes.HSNO");
    return {};
}

struct DefaultSetting {
    int nbr;
    const char* valu1;
    const char* valu2;
};

// Rows 1 to 16 of Info: a new database starts at the current version with sensible options.
const DefaultSetting kDefaultSettings[] = {
    {1, "Clinical Laboratory", nullptr},
    {2, nullptr, "0"},
    {3, "", "0"},
    {4, "", nullptr},
    {5, ".", "0"},
    {6, "", nullptr},
    {7, "0", nullptr},
    {8, "1", nullptr},
    {9, nullptr, "4"},
    {10, nullptr, nullptr},
    {11, "0", nullptr},
    {12, nullptr, nullptr},
    {13, "0", "0"},
    {14, "0", nullptr},
    {15, "1", nullptr},
    {16, "1200", nullptr},
};

const char* const kDepartments[] = {"URINE ANALYSIS", "STOOL ANALYSIS", "CLINICAL CHEMISTRY",
                                    "HEMATOLOGY",     "SEROLOGY",       "SPECIAL CHEMISTRY",
                                    "SEMEN ANALYSIS", "SPUTUM For AFB"};

}  // namespace

namespace Schema {

const QList<Table>& tables() {
    static const QList<Table> all = buildTables();
    return all;
}

const Table* findTable(const QString& name) {
    for (const Table& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

const QStringList& viewNames() {
    static const QStringList names = {
        QStringLiteral("QLabTestWOR"), QStringLiteral("QTestMain"),
        QStringLiteral("QLabMainH"),   QStringLiteral("QLabTest"),
        QStringLiteral("QLabMain"),    QStringLiteral("QTestInvGroup"),
        QStringLiteral("QJointRep"),   QStringLiteral("QLabTestRB"),
        QStringLiteral("QLabTestPOP"), QStringLiteral("QTestGroup")};
    return names;
}

QStringList indexStatements() {
    // Each backs a list, a search or a timer's poll.
    static const char* const defs[][4] = {
        {"IX_Lab_Dat", "Lab", "Dat, Token", ""},
        // Date-range lists in invoice order: a day's invoices come in order from the index.
        {"IX_Lab_DatInvNo", "Lab", "Dat, InvNo", ""},
        {"IX_Lab_EDT", "Lab", "EDT, InvNo", ""},
        {"IX_Lab_PID", "Lab", "PID", ""},
        {"IX_Lab_Did", "Lab", "Did", ""},
        {"IX_LabTest_Invno", "LabTest", "Invno, TSNO", ""},
        {"IX_LabTest_Code", "LabTest", "Code, HSNO, DSNO", ""},
        // One parameter line: the laboratory reads and writes results by it; without it the
        // planner walks every invoice's lines of the test.
        {"IX_LabTest_Line", "LabTest", "Invno, Code, HSNO, DSNO", ""},
        {"IX_LabTestRate_Invno", "LabTestRate", "Invno", ""},
        {"IX_LabTestRate_Code", "LabTestRate", "Code", ""},
        // Holds only rates whose net figure disagrees, so the upgrade finds none at once.
        {"IX_LabTestRate_NetRate", "LabTestRate", "Invno", "NetRate IS DISTINCT FROM Rate - Disc"},
        {"IX_TestSpecimen_InvNo", "TestSpecimen", "InvNo, Code", ""},
        {"IX_TestSpecimen_Code", "TestSpecimen", "Code", ""},
        {"IX_TempLabTest_CompN", "TempLabTest", "CompN, Invno", ""},
        {"IX_TestRepMn_CompN", "TestRepMn", "CompN", ""},
        {"IX_TestRepDet_CompN", "TestRepDet", "CompN", ""},
        {"IX_THeading_Code", "THeading", "CODE, HSNO", ""},
        {"IX_TDes_Code", "TDes", "CODE, HSNO, DSNO", ""},
        {"IX_TRefRange_Param", "TRefRange", "CODE, HSNO, DSNO", ""},
        {"IX_TMain_HID", "TMain", "HID", ""},
        {"IX_Patient_Name", "Patient", "Name", ""},
        {"IX_Patient_Contact", "Patient", "Contact", ""},
        {"IX_Doctor_ACode", "Doctor", "ACode", ""},
        {"IX_Doctor_DName", "Doctor", "DName", ""},
        {"IX_usr_Name", "usr", "Name", ""},
        {"IX_UsrRight_UsrID", "UsrRight", "UsrID, Sect", ""},
        {"IX_Info_NBR", "Info", "NBR", ""},
        {"IX_DefaultPrinter_CompN", "DefaultPrinter", "CompN, Def", ""},
        {"IX_AnCodeMap_Code", "AnCodeMap", "InstrID, ACode", ""},
        {"IX_AnMessage_Digest", "AnMessage", "InstrID, Digest", ""},
        {"IX_AnQueue_State", "AnQueue", "State, QID", ""},
        {"IX_AnValue_Line", "AnValue", "Invno, CODE, HSNO, DSNO", ""},
        // A lot's latest values for the rules; a parameter's runs for the hold.
        {"IX_QcValue_Lot", "QcValue", "LotID, RunTime", ""},
        {"IX_QcRun_Param", "QcRun", "Code, HSNO, DSNO, RunTime", ""},
        {"IX_QcLot_Param", "QcLot", "Code, HSNO, DSNO", ""},
        {"IX_QcLot_Name", "QcLot", "Name, Level", ""},
        {"IX_QcMeasured_Line", "QcMeasured", "Invno, Code, HSNO, DSNO", ""},
        // Open calls for every workstation's tick; a line's records when its result is stored.
        {"IX_CriticalCall_State", "CriticalCall", "State, InvNo", ""},
        {"IX_CriticalCall_Line", "CriticalCall", "InvNo, Code, HSNO, DSNO", ""},
        // The chain is walked and its head read in number order; an invoice's history by it.
        {"IX_AuditTrail_HNo", "AuditTrail", "HNo", ""},
        {"IX_AuditTrail_InvNo", "AuditTrail", "InvNo, HNo", ""},
        {"IX_AuditPurge_InvNo", "AuditPurge", "InvNo", ""},
    };
    QStringList out;
    for (const auto& d : defs) {
        QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                          .arg(QLatin1String(d[0]), QLatin1String(d[1]), QLatin1String(d[2]));
        if (*d[3]) sql += QStringLiteral(" WHERE ") + QLatin1String(d[3]);
        out << sql;
    }
    return out;
}

QString createTableSql(const Dialect& dialect, const Table& table, const QString& asName) {
    QStringList parts;
    for (const Column& col : table.columns) {
        QString def = col.name + QLatin1Char(' ') + dialect.columnType(col.type, col.length);
        if (col.notNull) def += QStringLiteral(" NOT NULL");
        parts << def;
    }
    if (!table.primaryKey.isEmpty())
        parts << QStringLiteral("CONSTRAINT PK_%1 PRIMARY KEY (%2)")
                     .arg(table.name, table.primaryKey.join(QStringLiteral(", ")));
    for (const ForeignKey& key : table.foreignKeys)
        parts << QStringLiteral(
                     "CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4) ON UPDATE CASCADE "
                     "ON DELETE CASCADE")
                     .arg(key.name, key.column, key.refTable, key.refColumn);
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(asName.isEmpty() ? table.name : asName, parts.join(QStringLiteral(", ")));
}

QString viewSql(const Dialect& dialect, const QString& view) {
    return QStringLiteral("CREATE VIEW %1 AS %2").arg(view, viewBody(dialect, view));
}

void ensureExtensions(Database& db) {
    if (db.kind() != Dialect::Kind::Postgres) return;
    const QString sql = QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public");
    // Two first connections at once may race on the extension; the loser finds it made.
    for (int attempt = 0;; ++attempt) {
        try {
            db.exec(sql);
            return;
        } catch (const DbError&) {
            if (attempt >= 2) throw;
        }
    }
}

bool isEmpty(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite)
        return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'"))
                   .toInt() == 0;
    // The catalogue itself: information_schema.tables is slow, and this runs at every login.
    return db.scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relnamespace = "
                                    "current_schema()::regnamespace AND relkind IN "
                                    "('r', 'v', 'f', 'p')"))
               .toInt() == 0;
}

namespace {

/// What a view was made from, kept with it on PostgreSQL (which stores the view rewritten), so
/// the upgrade sees whether the program's definition changed.
QString viewMark(const QString& sql) {
    return QString::fromLatin1(
        QCryptographicHash::hash(sql.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString markViewSql(const QString& view, const QString& sql) {
    return QStringLiteral("COMMENT ON VIEW %1 IS '%2'").arg(view, viewMark(sql));
}

}  // namespace

namespace {

// The columns the patient window searches by part of the text.
const char* const kSearchColumns[] = {"Name", "Address", "Contact"};

const char* const kSearchEvents[] = {"INSERT", "DELETE", "UPDATE"};

QString searchTriggerName(const char* event) {
    const QString e = QString::fromLatin1(event);
    return QStringLiteral("TR_Patient_Search") + e.at(0) + e.mid(1).toLower();
}

QString searchTriggerSql(const char* name) {
    const QString insert = QStringLiteral(
        "INSERT INTO PatientSearch (rowid, Name, Address, Contact) "
        "VALUES (new.PID, new.Name, new.Address, new.Contact);");
    const QString remove = QStringLiteral("DELETE FROM PatientSearch WHERE rowid = old.PID;");
    const QString event = QLatin1String(name);
    QString body = event == QLatin1String("INSERT")   ? insert
                   : event == QLatin1String("DELETE") ? remove
                                                      : remove + QLatin1Char(' ') + insert;
    return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON Patient BEGIN %3 END")
        .arg(searchTriggerName(name), event, body);
}

QString trigramIndexName(const char* column) {
    return QStringLiteral("IX_Patient_%1Trgm").arg(QLatin1String(column));
}

/// Whether the server can give the trigram operators (the contrib package is installed).
bool trigramsAvailable(Database& db) {
    return db
        .query(QStringLiteral("SELECT 1 FROM pg_available_extensions WHERE name = "
                              "'pg_trgm'"))
        .next();
}

/// The lower-cased names of the schema's indexes.
QSet<QString> indexNames(Database& db) {
    QSet<QString> names;
    QSqlQuery q =
        db.query(db.kind() == Dialect::Kind::Sqlite
                     ? QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'index'")
                     : QStringLiteral("SELECT lower(indexname) FROM pg_indexes WHERE schemaname = "
                                      "current_schema()"));
    while (q.next()) names.insert(q.value(0).toString());
    return names;
}

QString gramIndexName(const char* column) {
    return QStringLiteral("IX_Patient_%1Grams").arg(QLatin1String(column));
}

bool gramsFunctionExists(Database& db) {
    return db
        .query(QStringLiteral("SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                              "p.pronamespace WHERE p.proname = 'search_grams' AND n.nspname = "
                              "current_schema()"))
        .next();
}

/// Trigrams cannot serve a search of one or two characters; these indexes of every one- and
/// two-character piece of the lower-cased text can. PL/pgSQL, as a plan that scans by number
/// calls it for each row it shows, and it is several times quicker than SQL at that; the GIN
/// index drops repeated pieces itself. The body names only pg_catalog objects, as a restore
/// builds the indexes with an empty search path.
void ensureGramIndexes(Database& db) {
    // Never replaced: the indexes hold what this body computed.
    if (!gramsFunctionExists(db) &&
        !db.tryExec(QStringLiteral(
            "CREATE FUNCTION search_grams(t text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE "
            "STRICT PARALLEL SAFE AS $$DECLARE s text := lower(t); g text[] := "
            "string_to_array(s, NULL); BEGIN FOR i IN 1 .. length(s) - 1 LOOP g := g || "
            "substr(s, i, 2); END LOOP; RETURN g; END$$")))
        return;
    const QSet<QString> existing = indexNames(db);
    bool made = false;
    for (const char* column : kSearchColumns)
        if (!existing.contains(gramIndexName(column).toLower()))
            made |= db.tryExec(
                QStringLiteral("CREATE INDEX %1 ON Patient USING gin (search_grams(%2::text))")
                    .arg(gramIndexName(column), QLatin1String(column)));
    // Until the planner has seen how common each piece is, it would take the index even for a
    // letter most names hold, and sort half the register to show one screen.
    if (made) db.tryExec(QStringLiteral("ANALYZE Patient"));
}

}  // namespace

bool searchIndexCurrent(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite) {
        QSet<QString> names;
        QSqlQuery q = db.query(
            QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE name LIKE '%search%'"));
        while (q.next()) names.insert(q.value(0).toString());
        if (!names.contains(QStringLiteral("patientsearch"))) return false;
        for (const char* event : kSearchEvents)
            if (!names.contains(searchTriggerName(event).toLower())) return false;
        return true;
    }
    if (!gramsFunctionExists(db)) return false;
    const QSet<QString> names = indexNames(db);
    const bool trigrams = trigramsAvailable(db);
    for (const char* column : kSearchColumns) {
        if (!names.contains(gramIndexName(column).toLower())) return false;
        if (trigrams && !names.contains(trigramIndexName(column).toLower())) return false;
    }
    return true;
}

QStringList gramIndexedColumns(Database& db) {
    if (db.kind() != Dialect::Kind::Postgres) return {};
    const QSet<QString> names = indexNames(db);
    QStringList columns;
    for (const char* column : kSearchColumns)
        if (names.contains(gramIndexName(column).toLower())) columns << QLatin1String(column);
    return columns;
}

void ensureSearchIndex(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite) {
        Transaction tx = db.transaction(true);
        const bool made = !db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = "
                                                    "'PatientSearch' COLLATE NOCASE"))
                               .isValid();
        if (made)
            db.exec(
                QStringLiteral("CREATE VIRTUAL TABLE PatientSearch USING fts5(Name, Address, "
                               "Contact, tokenize = 'trigram')"));
        bool triggersWereMissing = false;
        for (const char* event : kSearchEvents) {
            if (db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND "
                                         "name = ? COLLATE NOCASE"),
                          {searchTriggerName(event)})
                    .isValid())
                continue;
            triggersWereMissing = true;
            db.exec(searchTriggerSql(event));
        }
        // A new index, or one whose triggers were lost with a rebuilt table, is filled afresh.
        if (made || triggersWereMissing) {
            db.exec(QStringLiteral("DELETE FROM PatientSearch"));
            db.exec(
                QStringLiteral("INSERT INTO PatientSearch (rowid, Name, Address, Contact) "
                               "SELECT PID, Name, Address, Contact FROM Patient"));
        }
        tx.commit();
        return;
    }
    ensureGramIndexes(db);
    // Without the extension (contrib not installed, or no right to create it) the longer
    // searches read the table as before; the next upgrade tries again.
    if (!trigramsAvailable(db)) return;
    if (!db.tryExec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public"))) return;
    for (const char* column : kSearchColumns)
        db.tryExec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON Patient USING gin "
                                  "((%2::text) gin_trgm_ops)")
                       .arg(trigramIndexName(column), QLatin1String(column)));
}

void create(Database& db) {
    ensureExtensions(db);
    Transaction tx = db.transaction(true);
    for (const Table& table : tables()) db.exec(createTableSql(db.dialect(), table));
    for (const QString& index : indexStatements()) db.exec(index);
    for (const QString& view : viewNames()) {
        const QString sql = viewSql(db.dialect(), view);
        db.exec(sql);
        if (db.kind() == Dialect::Kind::Postgres) db.exec(markViewSql(view, sql));
    }
    for (const DefaultSetting& s : kDefaultSettings)
        db.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1, Valu2) VALUES (?, ?, ?, ?)"),
                {s.nbr, s.nbr, s.valu1 ? QVariant(QString::fromUtf8(s.valu1)) : QVariant(),
                 s.valu2 ? QVariant(QString::fromUtf8(s.valu2)) : QVariant()});
    db.exec(QStringLiteral("INSERT INTO InvoiceCounter (Id, LastInvNo) VALUES (1, 0)"));
    int hid = 1;
    for (const char* name : kDepartments)
        db.exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (?, ?)"),
                {hid++, QString::fromLatin1(name)});
    ensureSearchIndex(db);
    ensureAuditGuards(db);
    tx.commit();
}

void ensure(Database& db) {
    if (isEmpty(db)) create(db);
}

QStringList recreateViews(Database& db) {
    QStringList failed;
    for (const QString& view : viewNames()) {
        db.tryExec(db.dialect().dropViewStatement(view));
        const QString sql = viewSql(db.dialect(), view);
        if (!db.tryExec(sql))
            failed << view;
        else if (db.kind() == Dialect::Kind::Postgres)
            db.tryExec(markViewSql(view, sql));
    }
    return failed;
}

bool viewsCurrent(Database& db) {
    QHash<QString, QString> stored;
    QSqlQuery q = db.query(
        db.kind() == Dialect::Kind::Sqlite
            ? QStringLiteral("SELECT lower(name), sql FROM sqlite_master WHERE type = 'view'")
            : QStringLiteral("SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class "
                             "c WHERE c.relkind = 'v' AND c.relnamespace = "
                             "current_schema()::regnamespace"));
    while (q.next()) stored.insert(q.value(0).toString(), q.value(1).toString());
    for (const QString& view : viewNames()) {
        const QString sql = viewSql(db.dialect(), view);
        const QString expected = db.kind() == Dialect::Kind::Sqlite ? sql : viewMark(sql);
        if (stored.value(view.toLower()) != expected) return false;
    }
    return true;
}

bool indexesExist(Database& db) {
    const QSet<QString> names = indexNames(db);
    static const QRegularExpression name(QStringLiteral("EXISTS (\\w+) ON"));
    for (const QString& sql : indexStatements())
        if (!names.contains(name.match(sql).captured(1).toLower())) return false;
    return true;
}

namespace {

const char* const kAuditTriggers[] = {"AuditTrail_NoUpdate", "AuditTrail_NoDelete",
                                      "AuditTrail_NoTruncate"};

QStringList auditGuardStatements(const Dialect& d) {
    if (d.kind() == Dialect::Kind::Sqlite)
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS AuditTrail_NoUpdate BEFORE UPDATE ON "
                               "AuditTrail BEGIN SELECT RAISE(ABORT, 'History rows cannot be "
                               "changed.'); END"),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS AuditTrail_NoDelete BEFORE DELETE ON "
                               "AuditTrail WHEN NOT EXISTS (SELECT 1 FROM AuditPurge WHERE "
                               "AuditPurge.InvNo = OLD.InvNo) BEGIN SELECT RAISE(ABORT, 'History "
                               "rows cannot be deleted.'); END")};
    // The bulk delete names its invoices in AuditPurge within its own transaction; nothing else
    // passes.
    return {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION audittrail_guard() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN IF TG_OP = 'DELETE' THEN IF EXISTS (SELECT 1 FROM AuditPurge WHERE "
            "AuditPurge.InvNo = OLD.InvNo) THEN RETURN OLD; END IF; END IF; RAISE EXCEPTION "
            "'History rows cannot be changed or deleted.'; END $$"),
        QStringLiteral("CREATE TRIGGER AuditTrail_NoUpdate BEFORE UPDATE ON AuditTrail FOR EACH "
                       "ROW EXECUTE FUNCTION audittrail_guard()"),
        QStringLiteral("CREATE TRIGGER AuditTrail_NoDelete BEFORE DELETE ON AuditTrail FOR EACH "
                       "ROW EXECUTE FUNCTION audittrail_guard()"),
        QStringLiteral("CREATE TRIGGER AuditTrail_NoTruncate BEFORE TRUNCATE ON AuditTrail FOR "
                       "EACH STATEMENT EXECUTE FUNCTION audittrail_guard()")};
}

QSet<QString> auditTriggerNames(Database& db) {
    QSet<QString> names;
    QSqlQuery q = db.query(
        db.kind() == Dialect::Kind::Sqlite
            ? QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'trigger'")
            : QStringLiteral("SELECT lower(t.tgname) FROM pg_trigger t JOIN pg_class c ON "
                             "c.oid = t.tgrelid WHERE c.relnamespace = "
                             "current_schema()::regnamespace AND NOT t.tgisinternal"));
    while (q.next()) names.insert(q.value(0).toString());
    return names;
}

}  // namespace

void ensureAuditGuards(Database& db) {
    const QSet<QString> have = auditTriggerNames(db);
    const QStringList statements = auditGuardStatements(db.dialect());
    if (db.kind() == Dialect::Kind::Sqlite) {
        for (const QString& sql : statements) db.exec(sql);
        return;
    }
    db.exec(statements.first());
    for (int i = 0; i < 3; ++i)
        if (!have.contains(QString::fromLatin1(kAuditTriggers[i]).toLower()))
            db.exec(statements.at(i + 1));
}

bool auditGuardsExist(Database& db) {
    const QSet<QString> have = auditTriggerNames(db);
    const int wanted = db.kind() == Dialect::Kind::Sqlite ? 2 : 3;
    for (int i = 0; i < wanted; ++i)
        if (!have.contains(QString::fromLatin1(kAuditTriggers[i]).toLower())) return false;
    return true;
}

QString canonicalColumnName(const QString& name) {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        // Names spelt differently by different tables take their most common spelling.
        for (const char* preferred : {"Name", "Code", "Result", "InvNo", "HPNO", "DES"})
            map.insert(QString::fromLatin1(preferred).toLower(), QString::fromLatin1(preferred));
        for (const Table& t : tables())
            for (const Column& col : t.columns)
                if (!map.contains(col.name.toLower())) map.insert(col.name.toLower(), col.name);
        for (const char* alias : {"RgDate", "PAddress", "DAddress", "DContact", "PName", "TName",
                                  "RType", "Des", "HeadName"})
            map.insert(QString::fromLatin1(alias).toLower(), QString::fromLatin1(alias));
        return map;
    }();
    return names.value(name.toLower(), name);
}

}  // namespace Schema
