#include "PatientRegister.h"

#include "db/Database.h"
#include "db/Helpers.h"
#include "db/Schema.h"

namespace {
const QString kTable = QStringLiteral("Patient");
const QString kNumber = QStringLiteral("PID");
}  // namespace

PatientRegister::ListQuery PatientRegister::listQuery(SearchBy by, const QString& search) const {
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
    const QString select =
        QStringLiteral("SELECT PID,Name,Gender,Address,Contact,Age FROM Patient");
    const QString order = QStringLiteral(" ORDER BY PID");
    const QString s = search.trimmed();
    if (s.isEmpty()) return registers::containsSearch(select, column, s, order);
    if (db_.kind() == Dialect::Kind::Postgres) {
        // As text, so the trigram index serves it; ILIKE keeps the column's case-blindness.
        const QString like = QStringLiteral("%1::text ILIKE ? ESCAPE '\\'").arg(column);
        // Trigrams cannot serve one or two characters; the index of one- and two-character
        // pieces narrows the rows and ILIKE still decides. The key is the lower-cased text
        // alone (all its pieces where lower() lengthens it): with its letters too, the planner
        // would multiply their odds. Wrapped, the ILIKE is not weighed a second time (the
        // pieces already say how common the text is) nor handed to the trigram index, which
        // would read itself whole for so short a text.
        if (s.toUcs4().size() <= 2 && gramIndexed(column))
            return {select +
                        QStringLiteral(" WHERE search_grams(%1::text) @> CASE WHEN "
                                       "length(lower(?)) <= 2 THEN ARRAY[lower(?)] ELSE "
                                       "search_grams(?) END AND NULLIF(%2, false) IS NOT NULL")
                            .arg(column, like) +
                        order,
                    {s, s, s, ContainsPattern(s)}};
        return {select + QStringLiteral(" WHERE ") + like + order, {ContainsPattern(s)}};
    }
    // The trigram index narrows the rows to those holding the text (three characters at least,
    // case-blind); LIKE still decides, so the matches are those of the LIKE alone. The index
    // gives its matches in number order, so the first screen comes without sorting them all.
    if (s.size() < 3 || !hasSearchIndex())
        return registers::containsSearch(select, column, s, order);
    QString phrase = s;
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return {QStringLiteral("SELECT Patient.PID AS PID, Patient.Name AS Name, Patient.Gender AS "
                           "Gender, Patient.Address AS Address, Patient.Contact AS Contact, "
                           "Patient.Age AS Age FROM PatientSearch CROSS JOIN Patient ON "
                           "Patient.PID = PatientSearch.rowid WHERE PatientSearch MATCH ? AND "
                           "Patient.%1 LIKE ? ESCAPE '\\' ORDER BY PatientSearch.rowid")
                .arg(column),
            {QStringLiteral("%1 : \"%2\"").arg(column, phrase), ContainsPattern(s)}};
}

bool PatientRegister::gramIndexed(const QString& column) const {
    if (!gramColumns_) gramColumns_ = Schema::gramIndexedColumns(db_);
    return gramColumns_->contains(column);
}

bool PatientRegister::hasSearchIndex() const {
    if (!searchIndex_)
        searchIndex_ = db_.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = "
                                                 "'PatientSearch' COLLATE NOCASE"))
                           .isValid();
    return *searchIndex_;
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
