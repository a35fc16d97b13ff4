/*
 * Sends rendered reports to a printer or records them. DefaultPrinterTarget sets up a QPrinter
 * from the document's page size and orientation and paints every page in twips;
 * RecordingPrintTarget takes over a ReportContext's prints for its lifetime and only stores each
 * job. On either target, print forwards to printOn with an empty printer name.
 */
#include "PrintTarget.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "reports/ReportContext.h"
#include "reports/engine/PagePainter.h"

bool DefaultPrinterTarget::print(const report::RenderedReport& doc, int copies, QString* error) {
    return printOn(QString(), doc, copies, error);
}

bool DefaultPrinterTarget::printOn(const QString& printerName, const report::RenderedReport& doc,
                                   int copies, QString* error) {
    // Nothing to print counts as success: zero or negative copies, or a document without pages,
    // return true without opening a printer.
    if (copies <= 0 || doc.pageCount() == 0) return true;
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty()) printer.setPrinterName(printerName);
    printer.setDocName(doc.caption);
    printer.setFullPage(true);
    // Width above height means landscape; the size is given in portrait with the orientation set
    // separately, so a 15840 by 12240 twip page becomes an 8.5 by 11 inch landscape page.
    const bool landscape = doc.pageWidth > doc.pageHeight;
    const QSizeF portrait =
        landscape ? QSizeF(doc.pageHeight, doc.pageWidth) : QSizeF(doc.pageWidth, doc.pageHeight);
    // 1440 twips make an inch.
    printer.setPageSize(QPageSize(portrait / 1440.0, QPageSize::Inch));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(copies);
    if (!printer.isValid()) {
        if (error)
            *error = printerName.isEmpty()
                         ? QStringLiteral("No printer is installed")
                         : QStringLiteral("The printer \"%1\" is not installed").arg(printerName);
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error) *error = QStringLiteral("The printer could not be started");
        return false;
    }
    // Page coordinates are twips, scaled to the printer's resolution.
    report::useTwips(painter, printer.resolution());
    for (int i = 0; i < doc.pageCount(); ++i) {
        // A new page is started between pages, never before the first.
        if (i > 0) printer.newPage();
        report::paintPage(painter, doc.pages[i]);
    }
    // A failure while finishing the job is returned as false without setting an error.
    return painter.end();
}

// redirectPrints hands back the target it replaced; the destructor puts that one back.
RecordingPrintTarget::RecordingPrintTarget(report::ReportContext& context)
    : context_(context), previous_(context.redirectPrints(this)) {}

RecordingPrintTarget::~RecordingPrintTarget() {
    context_.redirectPrints(previous_);
}

bool RecordingPrintTarget::print(const report::RenderedReport& doc, int copies, QString*) {
    return printOn(QString(), doc, copies, nullptr);
}

bool RecordingPrintTarget::printOn(const QString& printer, const report::RenderedReport& doc,
                                   int copies, QString*) {
    jobs_ << Job{doc.caption, copies, doc.pageCount(), doc.pageWidth > doc.pageHeight,
                 doc,         printer};
    return true;
}

// Two jobs of 2 and 1 copies give 3.
int RecordingPrintTarget::copiesPrinted() const {
    int n = 0;
    for (const Job& j : jobs_) n += j.copies;
    return n;
}
