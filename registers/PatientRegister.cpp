#include "PatientRegister.h"

#include "db/Database.h"
#include "db/Helpers.h"

namespace {
const QString kTable = QStringLiteral("Patient");
const QString kNumber = QStringLiteral("PID");
}  // namespace

PatientRegister::ListQuery PatientRegister::listQuery(SearchBy by, const QString& search) {
    QString column;
    switch (by) {
        case SearchBy::Name:
            column = QStringLiteral("Name");
            break;
        case SearchBy::Address:
            column = QStringLiteral("Address");
            break;
        case SearchBy::Contact:
            column = QStringLiteral("Contact");
            break;
    }
    return registers::containsSearch(
        QStringLiteral("SELECT PID,Name,Gender,Address,Contact,Age FROM Patient"), column, search,
        QStringLiteral(" ORDER BY PID"));
}

QString PatientRegister::reportSql() {
    return QStringLiteral("Select PID,Name,Age,Contact,Gender,Address from Patient order by PID");
}

long long PatientRegister::nextNumber() {
    return NextNumber(db_, kTable, kNumber);
}

PatientRegister::SaveResult PatientRegister::save(const Patient& p, bool isNew) {
    if (p.name.trimmed().isEmpty()) return {SaveStatus::NameMissing, p.pid};
    const QString address = p.address.isEmpty() ? QStringLiteral("  ") : p.address;
    const QString contact = p.contact.isEmpty() ? QStringLiteral("00") : p.contact;

    RequireTextFits(kTable, {{QStringLiteral("Name"), p.name.trimmed()},
                             {QStringLiteral("Age"), p.age.trimmed()},
                             {QStringLiteral("Gender"), p.gender},
                             {QStringLiteral("Address"), address},
                             {QStringLiteral("Contact"), contact}});
    Transaction t = db_.transaction(true);
    const long long freePid = TakeNextPatientNumber(db_);
    SaveResult result{SaveStatus::Saved, p.pid > 0 ? p.pid : freePid};
    bool exists = CountRecords(db_, kTable, QStringLiteral("PID=?"), {result.pid}) > 0;
    if (exists && isNew) {
        result = {SaveStatus::SavedUnderNewNumber, freePid};
        exists = false;
    }
    const QVariantList values{p.name.trimmed(), address,         contact,
                              p.gender,         p.age.trimmed(), result.pid};
    if (exists)
        db_.exec(QStringLiteral("UPDATE Patient SET Name=?, Address=?, Contact=?, Gender=?, Age=? "
                                "WHERE PID=?"),
                 values);
    else
        db_.exec(QStringLiteral("INSERT INTO Patient (Name, Address, Contact, Gender, Age, PID) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 values);
    t.commit();
    return result;
}

PatientRegister::DeleteStatus PatientRegister::checkDelete(long long pid) {
    if (CountRecords(db_, kTable, QStringLiteral("PID=?"), {pid}) == 0)
        return DeleteStatus::NotStored;
    // Any invoice counts, pending, finished or cancelled: its rows still name the patient.
    if (CountRecords(db_, QStringLiteral("Lab"), QStringLiteral("PID=?"), {pid}) > 0)
        return DeleteStatus::HasInvoices;
    return DeleteStatus::Deletable;
}

PatientRegister::DeleteStatus PatientRegister::remove(long long pid) {
    Transaction t = db_.transaction(true);
    // One statement, so an invoice saved since the check still keeps the patient.
    const int deleted = db_.exec(QStringLiteral("DELETE FROM Patient WHERE PID=? AND NOT EXISTS "
                                                "(SELECT 1 FROM Lab WHERE Lab.PID=Patient.PID)"),
                                 {pid});
    const DeleteStatus status = deleted > 0 ? DeleteStatus::Deleted : checkDelete(pid);
    t.commit();
    return status;
}
