/*
 * Lays out every result card of one invoice the way the test report window would, reading the
 * combined and results-only switches and the print options from settings. It builds one request
 * per card, loads the layout for its type, fills the data through prepareResultCard and renders
 * it.
 */
#include "QueueCards.h"

#include "core/ReportOptions.h"
#include "db/Settings.h"
#include "reports/ResultCard.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/ReportError.h"

QList<report::RenderedReport> invoiceCards(Database& db, const Paths& paths, long long invNo,
                                           const QString& workstation) {
    const Settings settings(db);
    const QList<InvoiceTest> tests = invoiceTests(db, invNo);
    ResultCardRequest base;
    base.invNo = invNo;
    base.combined = settings.number(Settings::CombinedResults) != 0;
    base.resultsOnly = settings.number(Settings::ExtraInfo, Settings::Field::Valu2) != 0;
    base.workstation = workstation;
    base.options = ReportOptions::fromSettings(db);

    // What the window's Report button prints for each test that could be selected.
    QList<ResultCardRequest> requests;
    // Combined mode makes at most one card, typed after the invoice's first test; an invoice
    // without tests gives an empty list.
    if (base.combined) {
        if (!tests.isEmpty()) {
            ResultCardRequest r = base;
            r.type = tests.first().pop;
            r.code = tests.first().code;
            r.testsRequired = testsOfType(tests, r.type, tests.first().name);
            requests << r;
        }
    } else {
        QStringList typesDone;
        for (const InvoiceTest& t : tests) {
            // Tests whose type has no layout are skipped. Type A makes a card for each of its
            // tests; any other type makes one card, taken from its first test.
            if (resultCardLayout(t.pop).isEmpty()) continue;
            if (t.pop != QLatin1String("A") && typesDone.contains(t.pop)) continue;
            typesDone << t.pop;
            ResultCardRequest r = base;
            r.type = t.pop;
            r.code = t.code;
            r.testsRequired = testsOfType(tests, t.pop, t.name);
            requests << r;
        }
    }
    QList<report::RenderedReport> cards;
    for (const ResultCardRequest& r : requests) {
        report::Report layout =
            report::loadLayout(r.combined ? kCombinedLayout : resultCardLayout(r.type));
        report::RecordSet data;
        // A missing invoice throws and ends the whole invoice, not just this one card.
        if (prepareResultCard(db, paths, layout, r, data) == ResultCardStatus::NoInvoice)
            throw report::ReportError(QStringLiteral("No record to print."));
        cards << report::render(layout, data);
    }
    return cards;
}
