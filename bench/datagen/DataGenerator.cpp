#include "DataGenerator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

#include "db/Database.h"

namespace {

/// Multi-row INSERTs with bound values: one round trip per batch keeps PostgreSQL fast.
class BatchInserter {
  public:
    BatchInserter(Database& db, const QString& table, const QStringList& columns,
                  int batchRows = 400)
        : db_(db), table_(table), columns_(columns), batchRows_(batchRows), full_(db.connection()) {
        full_.prepare(sql(batchRows_));
    }
    /// Rows of `parent` are written before any of ours, so the cascading keys find them.
    void setParent(BatchInserter* parent) { parent_ = parent; }

    void add(const QVariantList& row) {
        pending_ << row;
        if (pending_.size() / columns_.size() >= batchRows_) flush();
    }

    void flush() {
        const int rows = static_cast<int>(pending_.size() / columns_.size());
        if (rows == 0) return;
        if (parent_) parent_->flush();
        QSqlQuery partial(db_.connection());
        QSqlQuery& q = rows == batchRows_ ? full_ : partial;
        if (&q == &partial) q.prepare(sql(rows));
        for (int i = 0; i < pending_.size(); ++i) q.bindValue(i, pending_.at(i));
        if (!q.exec()) throw DbError(q.lastError().text(), table_);
        pending_.clear();
    }

  private:
    QString sql(int rows) const {
        const QString one =
            QStringLiteral("(") +
            QStringList(columns_.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
            QStringLiteral(")");
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(table_, columns_.join(QLatin1Char(',')),
                 QStringList(rows, one).join(QLatin1Char(',')));
    }

    Database& db_;
    QString table_;
    QStringList columns_;
    int batchRows_;
    QSqlQuery full_;
    QVariantList pending_;
    BatchInserter* parent_ = nullptr;
};

const char* const kTestNames[] = {"Complete Blood Count",
                                  "Liver Function Test",
                                  "Renal Function Test",
                                  "Lipid Profile",
                                  "Blood Sugar Fasting",
                                  "Blood Sugar Random",
                                  "HbA1c",
                                  "Thyroid Profile",
                                  "Urine Routine",
                                  "Stool Routine",
                                  "Serum Electrolytes",
                                  "Serum Calcium",
                                  "Serum Uric Acid",
                                  "ESR",
                                  "Widal Test",
                                  "Typhidot",
                                  "HBsAg",
                                  "Anti HCV",
                                  "HIV Screening",
                                  "Dengue NS1",
                                  "Malaria Parasite",
                                  "Blood Group",
                                  "Prothrombin Time",
                                  "APTT",
                                  "Serum Iron",
                                  "Ferritin",
                                  "Vitamin D",
                                  "Vitamin B12",
                                  "CRP",
                                  "RA Factor",
                                  "ASO Titre",
                                  "Semen Analysis",
                                  "Sputum For AFB",
                                  "Urine Culture",
                                  "Blood Culture",
                                  "Serum Amylase",
                                  "Serum Lipase",
                                  "CK-MB",
                                  "Troponin I",
                                  "PSA"};
const char* const kFirstNames[] = {
    "MUHAMMAD", "AHMED", "ALI",  "FATIMA", "AYESHA", "HASSAN", "ZAINAB", "USMAN",  "SANA",  "BILAL",
    "MARIA",    "IMRAN", "HINA", "KAMRAN", "SADIA",  "TARIQ",  "NADIA",  "FAISAL", "RABIA", "OMAR"};
const char* const kLastNames[] = {"KHAN",  "AHMED",   "SHAH",     "MALIK",   "HUSSAIN", "RAZA",
                                  "IQBAL", "BUTT",    "CHAUDHRY", "QURESHI", "SHEIKH",  "ABBASI",
                                  "MIRZA", "D'SOUZA", "O'CONNOR", "JAVED",   "ANWAR",   "SIDDIQUI"};
const char* const kUnits[] = {"mg/dl", "g/dl", "U/L", "mmol/L", "%",
                              "/cumm", "fl",   "pg",  "ng/ml",  "IU/L"};
const char* const kSpecimens[] = {"Blood", "Serum", "Plasma", "Urine", "Stool", "Swab"};

template <size_t N>
QString pick(QRandomGenerator& rng, const char* const (&list)[N]) {
    return QString::fromLatin1(list[rng.bounded(static_cast<quint32>(N))]);
}

struct CatalogueTest {
    QString code;
    double price;
    struct Param {
        int hsno, dsno;
        QString result;
    };
    std::vector<Param> params;
};

}  // namespace

DataGenerator::Counts DataGenerator::run(const std::function<void(const QString&)>& progress) {
    QRandomGenerator rng(options_.seed);
    Counts counts;
    const auto say = [&](const QString& text) {
        if (progress) progress(text);
    };

    Transaction tx = db_.transaction(true);
    // Catalogue.
    std::vector<CatalogueTest> catalogue;
    {
        say(QStringLiteral("catalogue"));
        const long long firstSno =
            db_.scalar(QStringLiteral("SELECT coalesce(max(SNO),0) FROM TMain")).toLongLong();
        BatchInserter tmain(db_, QStringLiteral("TMain"),
                            {"SNO", "CODE", "NAME", "Price", "POP", "HID", "MSNO", "MrktPr"});
        BatchInserter theading(db_, QStringLiteral("THeading"),
                               {"CODE", "HSNO", "HEADING", "HPNo"});
        BatchInserter tdes(db_, QStringLiteral("TDes"),
                           {"CODE", "HSNO", "DSNO", "DES", "UNIT", "RESULT", "DPNO", "Range"});
        for (int t = 1; t <= options_.tests; ++t) {
            const long long sno = firstSno + t;
            CatalogueTest test;
            test.code = QStringLiteral("G%1").arg(sno, 4, 10, QLatin1Char('0'));
            test.price = 100 * (1 + rng.bounded(40));
            const quint32 kind = rng.bounded(100);
            const QString pop = kind < 60   ? QStringLiteral("A")
                                : kind < 75 ? QStringLiteral("B")
                                : kind < 95 ? QStringLiteral("C")
                                            : QStringLiteral("D");
            const QString name =
                pick(rng, kTestNames) + (t > 40 ? QStringLiteral(" %1").arg(t) : QString());
            tmain.add({sno, test.code, name, test.price, pop, 1 + static_cast<int>(rng.bounded(8)),
                       sno, test.price * 1.2});
            const bool single = pop == QLatin1String("C") || pop == QLatin1String("D");
            // Most tests have a few parameters, some (a blood count) near the maximum.
            const double u = rng.generateDouble();
            const int params = single ? 1 : 1 + static_cast<int>(u * u * u * options_.maxParams);
            const int headings = single ? 1 : qMin(params, 1 + static_cast<int>(rng.bounded(3)));
            int dsno = 0, hsno = 1;
            for (int p = 0; p < params; ++p) {
                if (p > 0 && hsno < headings && p % ((params + headings - 1) / headings) == 0) {
                    ++hsno;
                    dsno = 0;
                }
                if (dsno == 0)
                    theading.add({test.code, hsno, QStringLiteral("HEADING %1").arg(hsno), hsno});
                ++dsno;
                const double low = rng.bounded(50);
                tdes.add({test.code, hsno, dsno, QStringLiteral("PARAMETER %1").arg(p + 1),
                          pick(rng, kUnits), QStringLiteral("."), dsno,
                          QStringLiteral("%1 - %2\n").arg(low).arg(low + 10 + rng.bounded(90))});
                test.params.push_back({hsno, dsno, QString::number(low + rng.bounded(60))});
                ++counts.parameters;
            }
            catalogue.push_back(std::move(test));
            ++counts.tests;
        }
        tmain.flush();
        theading.flush();
        tdes.flush();
    }

    // People.
    const long long firstPid =
        db_.scalar(QStringLiteral("SELECT coalesce(max(PID),0) FROM Patient")).toLongLong();
    const long long firstDid =
        db_.scalar(QStringLiteral("SELECT coalesce(max(DID),0) FROM Doctor")).toLongLong();
    {
        say(QStringLiteral("patients and doctors"));
        BatchInserter patient(
            db_, QStringLiteral("Patient"),
            {"PID", "Name", "RefTag", "RefName", "Gender", "Age", "Contact", "Address", "RDate"});
        const QDate firstDay = options_.lastDay.addDays(-options_.days + 1);
        for (int i = 1; i <= options_.patients; ++i) {
            patient.add(
                {firstPid + i, pick(rng, kFirstNames) + QLatin1Char(' ') + pick(rng, kLastNames),
                 QStringLiteral("0"), QStringLiteral("0"),
                 rng.bounded(2) ? QStringLiteral("Male") : QStringLiteral("Female"),
                 QString::number(1 + rng.bounded(90)),
                 QStringLiteral("03%1").arg(rng.bounded(100000000u), 9, 10, QLatin1Char('0')),
                 QStringLiteral("House %1, Street %2").arg(rng.bounded(900)).arg(rng.bounded(50)),
                 firstDay.addDays(rng.bounded(options_.days))});
            ++counts.patients;
        }
        BatchInserter doctor(db_, QStringLiteral("Doctor"),
                             {"DID", "DName", "Address", "Contact", "ACode"});
        for (int i = 1; i <= options_.doctors; ++i) {
            doctor.add({firstDid + i,
                        QStringLiteral("DR ") + pick(rng, kFirstNames) + QLatin1Char(' ') +
                            pick(rng, kLastNames),
                        QStringLiteral("Clinic %1").arg(i),
                        QStringLiteral("021-%1").arg(1000000 + i),
                        QStringLiteral("D%1").arg(firstDid + i)});
            ++counts.doctors;
        }
        patient.flush();
        doctor.flush();
    }

    // Invoices in date order, tokens running per day.
    if (!catalogue.empty() && options_.invoices > 0) {
        BatchInserter lab(db_, QStringLiteral("Lab"),
                          {"InvNo", "PID", "Did", "Dat", "DelDat", "BillT", "Disc", "Rec", "Bal",
                           "Operator", "EDT", "Result", "Token", "CNCL", "EdtLock", "Note"},
                          200);
        BatchInserter labTest(db_, QStringLiteral("LabTest"),
                              {"Invno", "TSNO", "Code", "HSNO", "DSNO", "Result"}, 500);
        BatchInserter specimen(db_, QStringLiteral("TestSpecimen"), {"InvNo", "Code", "Specimen"},
                               500);
        BatchInserter rate(db_, QStringLiteral("LabTestRate"),
                           {"Invno", "TSNO", "Code", "Rate", "Disc", "NetRate"}, 500);
        specimen.setParent(&lab);
        rate.setParent(&lab);
        const long long firstInv =
            db_.scalar(QStringLiteral("SELECT coalesce(max(InvNo),0) FROM Lab")).toLongLong();
        const QDate firstDay = options_.lastDay.addDays(-options_.days + 1);
        QDate currentDay;
        long long token = 0;
        const int patients = qMax(1, options_.patients);
        for (int i = 0; i < options_.invoices; ++i) {
            const long long inv = firstInv + i + 1;
            const QDate day =
                firstDay.addDays(static_cast<qint64>(i) * options_.days / options_.invoices);
            if (day != currentDay) {
                currentDay = day;
                token =
                    db_.scalar(QStringLiteral("SELECT coalesce(max(Token),0) FROM Lab WHERE Dat=?"),
                               {day})
                        .toLongLong();
            }
            ++token;
            const bool today = day == options_.lastDay;
            const int testCount = 1 + static_cast<int>(rng.bounded(5));
            std::vector<const CatalogueTest*> chosen;
            while (static_cast<int>(chosen.size()) < testCount) {
                const CatalogueTest* t =
                    &catalogue[rng.bounded(static_cast<quint32>(catalogue.size()))];
                if (std::find(chosen.begin(), chosen.end(), t) == chosen.end()) chosen.push_back(t);
            }
            // The Lab row goes first: its tests' rows refer to it.
            std::vector<double> discounts;
            double bill = 0, disc = 0;
            for (const CatalogueTest* t : chosen) {
                discounts.push_back(rng.bounded(10) == 0 ? t->price / 10 : 0);
                bill += t->price;
                disc += discounts.back();
            }
            const long long pid = firstPid + 1 + rng.bounded(static_cast<quint32>(patients));
            const long long did =
                options_.doctors > 0
                    ? firstDid + 1 + rng.bounded(static_cast<quint32>(options_.doctors))
                    : 0;
            lab.add({inv, pid, did, day, QDateTime(day, QTime(18, 0)), bill, disc, bill - disc, 0,
                     QStringLiteral("[ DATAGEN ]"), today ? 0 : 1, today ? 0 : 1, token, 0,
                     today ? 0 : 1, QStringLiteral("..")});
            for (size_t k = 0; k < chosen.size(); ++k) {
                const CatalogueTest* t = chosen[k];
                const int tsno = static_cast<int>(k) + 1;
                for (const auto& p : t->params) {
                    labTest.add({inv, tsno, t->code, p.hsno, p.dsno,
                                 today ? QStringLiteral(".") : p.result});
                    ++counts.labTests;
                }
                specimen.add({inv, t->code, pick(rng, kSpecimens)});
                rate.add({inv, tsno, t->code, t->price, discounts[k], t->price - discounts[k]});
            }
            ++counts.invoices;
            if (counts.invoices % 20000 == 0)
                say(QStringLiteral("%1 invoices").arg(counts.invoices));
        }
        lab.flush();
        labTest.flush();
        specimen.flush();
        rate.flush();
    }
    tx.commit();
    return counts;
}
