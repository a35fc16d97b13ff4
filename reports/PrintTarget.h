#pragma once

#include <QList>
#include <QString>

#include "reports/engine/Renderer.h"

namespace report {
class ReportContext;
}

/// Where printouts go without a dialog: the workstation's default printer, or a recorder that
/// tests install in their report context.
class PrintTarget {
  public:
    virtual ~PrintTarget() = default;
    /// Prints `copies` copies of the document as one job; false with the reason on failure.
    virtual bool print(const report::RenderedReport& doc, int copies, QString* error) = 0;
    /// The same on the printer of that name (a workstation's label printer); an empty name is
    /// the default printer.
    virtual bool printOn(const QString& printer, const report::RenderedReport& doc, int copies,
                         QString* error) {
        Q_UNUSED(printer);
        return print(doc, copies, error);
    }
};

/// The system's default printer, driven through Qt without a dialog.
class DefaultPrinterTarget : public PrintTarget {
  public:
    bool print(const report::RenderedReport& doc, int copies, QString* error) override;
    bool printOn(const QString& printer, const report::RenderedReport& doc, int copies,
                 QString* error) override;
};

/// While alive, receives every print of `context` instead of the printer and remembers the jobs.
class RecordingPrintTarget : public PrintTarget {
  public:
    struct Job {
        QString caption;
        int copies;
        int pages;
        bool landscape;
        report::RenderedReport doc;
        QString printer;  // empty: the default printer
    };

    explicit RecordingPrintTarget(report::ReportContext& context);
    ~RecordingPrintTarget() override;
    RecordingPrintTarget(const RecordingPrintTarget&) = delete;
    RecordingPrintTarget& operator=(const RecordingPrintTarget&) = delete;

    bool print(const report::RenderedReport& doc, int copies, QString* error) override;
    bool printOn(const QString& printer, const report::RenderedReport& doc, int copies,
                 QString* error) override;
    const QList<Job>& jobs() const { return jobs_; }
    /// Copies summed over every job.
    int copiesPrinted() const;

  private:
    QList<Job> jobs_;
    report::ReportContext& context_;
    PrintTarget* previous_;
};
