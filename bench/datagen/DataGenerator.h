#pragma once

#include <QDate>
#include <QString>
#include <functional>

class Database;

/// Fills a database with a realistic catalogue, patients, doctors and invoices with their tests,
/// specimens, rates and results, for benchmarks on years of data.
class DataGenerator {
  public:
    struct Options {
        int tests = 150;     // catalogue size
        int maxParams = 20;  // parameters of the largest test
        int patients = 20000;
        int doctors = 200;
        int invoices = 10000;
        int days = 365;  // invoices spread over this many days, ending on `lastDay`
        QDate lastDay = QDate::currentDate();
        quint32 seed = 20261212;
        int batchInvoices = 20000;  // invoices per transaction
        /// Keep the bulk tables' indexes during the load instead of building them afterwards
        /// (dropping them costs a rebuild over every row the database already held).
        bool keepIndexes = false;
    };

    struct Counts {
        long long tests = 0, parameters = 0, patients = 0, doctors = 0, invoices = 0, labTests = 0;
    };

    DataGenerator(Database& db, Options options) : db_(db), options_(options) {}

    /// Adds to what the database holds; numbers continue after the highest existing ones. The
    /// catalogue and people are one transaction, the invoices one per `batchInvoices`: a failure
    /// leaves the batches written before it.
    Counts run(const std::function<void(const QString&)>& progress = {});

  private:
    Database& db_;
    Options options_;
};
