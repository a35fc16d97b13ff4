// clinlab-print: renders a list layout over an SQL query, a receipt or a patient's result card to
// a PDF or PNG file, for scripts and tests. Detail text boxes are bound by position, as the
// program's own printing does.

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <optional>

#include "audit/AuditTrail.h"
#include "core/Paths.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "labels/TubeLabels.h"
#include "printqueue/QueueCommand.h"
#include "reports/Receipt.h"
#include "reports/ResultCard.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/ReportError.h"

namespace {
// Writes the message to stderr behind the program's name and returns 1, so any branch of main can
// end with `return fail(...)` and give that as the exit status.
int fail(const QString& message) {
    QTextStream(stderr) << "clinlab-print: " << message << Qt::endl;
    return 1;
}
}  // namespace

int main(int argc, char* argv[]) {
    // Offscreen is set only when QT_QPA_PLATFORM is empty, so a platform the caller chose is kept.
    // It must be set before the application object below is built, because the platform is read
    // then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application object is used rather than a core one because pages are painted into
    // images and PDF.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("clinlab-print"));
    QGuiApplication::setApplicationVersion(QStringLiteral(CLINLAB_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Renders a report layout to PDF or PNG, without a window.\n\n"
        "A receipt:     clinlab-print --db VUro.db --receipt 1 --out receipt.pdf\n"
        "A result card: clinlab-print --server . --result-card 1 --out card.pdf\n"
        "Tube labels:   clinlab-print --server . --labels 1 --out labels.pdf\n"
        "A list:        clinlab-print --server . --layout NAME --sql \"SELECT ...\" --out "
        "list.pdf\n"
        "Cards due:     clinlab-print --server . --queue --out FOLDER\n"
        "The layouts:   clinlab-print --list\n\n"
        "--server takes a name as the login's \"Data Server:\" box does (\".\" is this\n"
        "computer's embedded database); --db names an SQLite file."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption layout(QStringLiteral("layout"), QStringLiteral("Layout name."),
                                    QStringLiteral("name"));
    const QCommandLineOption sql(QStringLiteral("sql"), QStringLiteral("Query for the detail."),
                                 QStringLiteral("text"));
    const QCommandLineOption dbPath(QStringLiteral("db"), QStringLiteral("SQLite database file."),
                                    QStringLiteral("path"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Data server name, as in DServr.sys."),
                                    QStringLiteral("name"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output .pdf or .png."),
                                 QStringLiteral("file"));
    // The page number is 1-based on the command line and becomes zero-based where PNG output picks
    // its page.
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Page for PNG output (1 = first)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption dpi(QStringLiteral("dpi"), QStringLiteral("PNG resolution."),
                                 QStringLiteral("dpi"), QStringLiteral("96"));
    const QCommandLineOption set(
        QStringLiteral("set"), QStringLiteral("Caption of a run-time label: Section.Control=Text."),
        QStringLiteral("assignment"));
    const QCommandLineOption noHeading(
        QStringLiteral("no-heading"),
        QStringLiteral("Leave the laboratory heading empty (a result card keeps a blank header "
                       "of the configured height)."));
    const QCommandLineOption receipt(QStringLiteral("receipt"),
                                     QStringLiteral("Print the receipt of this invoice number."),
                                     QStringLiteral("invno"));
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("Receipt size: small or medium (default: stored)."),
        QStringLiteral("size"));
    const QCommandLineOption special(
        QStringLiteral("special"), QStringLiteral("Laboratory special number (10: market prices)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption card(QStringLiteral("result-card"),
                                  QStringLiteral("Print the result card of this invoice number."),
                                  QStringLiteral("invno"));
    const QCommandLineOption type(
        QStringLiteral("type"),
        QStringLiteral("Report type of the card: A, B, C or D (default: the first test's)."),
        QStringLiteral("letter"));
    const QCommandLineOption code(QStringLiteral("code"),
                                  QStringLiteral("Test code for a type A card (default: the "
                                                 "invoice's first type A test)."),
                                  QStringLiteral("code"));
    const QCommandLineOption combined(QStringLiteral("combined"),
                                      QStringLiteral("Print every test on the combined report."));
    const QCommandLineOption note(QStringLiteral("note"), QStringLiteral("Print the note."));
    const QCommandLineOption resultsOnly(QStringLiteral("results-only"),
                                         QStringLiteral("Print tests having results only."));
    const QCommandLineOption tubeLabels(
        QStringLiteral("labels"),
        QStringLiteral("Print the tube labels of this invoice number (one page per label)."),
        QStringLiteral("invno"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the layouts."));
    const QCommandLineOption queue(
        QStringLiteral("queue"),
        QStringLiteral("Write every result card due in the print queue into the --out folder as "
                       "INVNO.pdf and record each as printed."));
    // Every option is registered before process(). process() handles --help and --version itself
    // and ends the program on an unknown option.
    p.addOptions({layout, sql,       dbPath,  server,      out,        page, dpi,
                  set,    noHeading, receipt, size,        special,    card, type,
                  code,   combined,  note,    resultsOnly, tubeLabels, list, queue});
    p.process(app);

    // --list is checked before the other checks, so it needs no database and no --out.
    if (p.isSet(list)) {
        QTextStream(stdout) << report::layoutNames().join(QLatin1Char('\n')) << Qt::endl;
        return 0;
    }
    const bool isReceipt = p.isSet(receipt);
    const bool isCard = p.isSet(card);
    const bool isLabels = p.isSet(tubeLabels);
    const bool isQueue = p.isSet(queue);
    // A run needs one mode (receipt, card, labels, queue, or both --layout and --sql), always
    // --out, and exactly one of --db or --server. That last rule is tested by equality: with both
    // set or neither set, true == true or false == false fails. Several modes together are not
    // refused. Queue wins, then labels, then result card, then receipt, then the list.
    if ((!isReceipt && !isCard && !isLabels && !isQueue && (!p.isSet(layout) || !p.isSet(sql))) ||
        !p.isSet(out) || p.isSet(dbPath) == p.isSet(server))
        return fail(
            QStringLiteral("needs --layout and --sql (or --receipt, --result-card, --labels "
                           "or --queue), --out and one of --db or --server"));

    try {
        std::unique_ptr<Database> db;
        if (p.isSet(dbPath)) {
            // A missing SQLite file is reported here by its path, before any connection is
            // attempted.
            if (!QFileInfo::exists(p.value(dbPath)))
                return fail(QStringLiteral("no database at %1").arg(p.value(dbPath)));
            ConnectionSpec spec;
            spec.kind = Dialect::Kind::Sqlite;
            spec.sqlitePath = p.value(dbPath);
            db = Database::open(spec);
        } else {
            db = DataSource::openAndPrepare(DataSource::fromServerName(
                p.value(server), Paths::computerName(), Paths::standard().dataFolder(), true));
        }
        // Queue mode returns printQueueCommand's own result as the exit status and skips the
        // rendering below. The user name falls back to "clinlab-print" when USER is unset. The
        // workstation takes the same "[ NAME ]" form used for cards and the audit record.
        if (isQueue)
            return printQueueCommand(
                *db, p.value(out), qEnvironmentVariable("USER", QStringLiteral("clinlab-print")),
                QStringLiteral("[ ") + Paths::computerName() + QStringLiteral(" ]"));
        // The query starts as --sql. A receipt replaces it with the one fillReceipt returns. Cards
        // and labels never read it.
        QString query = p.value(sql);
        QVariantList values;
        report::Report r;
        report::RecordSet cardData;
        // The labels invoice number is parsed with an ok flag, so a value that is not a whole
        // number fails before any query.
        if (isLabels) {
            bool ok = false;
            const long long invNo = p.value(tubeLabels).toLongLong(&ok);
            if (!ok) return fail(QStringLiteral("--labels takes an invoice number"));
            // Any status other than Ready ends the run with labelStatusText's message. On Ready,
            // the prepared rows are moved into cardData, so labels render from that record set
            // rather than from a query.
            labels::PreparedLabels prepared = labels::prepareLabels(*db, invNo);
            if (prepared.status != labels::LabelStatus::Ready)
                return fail(labels::labelStatusText(prepared.status, invNo));
            r = report::loadLayout(prepared.layout);
            cardData = std::move(prepared.rows);
        } else if (isCard) {
            ResultCardRequest req;
            req.invNo = p.value(card).toLongLong();
            // The invoice's tests are read once and used for both the default type and the
            // selection. With no --type the first test's type is used. An invoice with no tests
            // gives an empty type, which matches nothing.
            const QList<InvoiceTest> tests = invoiceTests(*db, req.invNo);
            req.type = p.isSet(type) ? p.value(type).toUpper()
                                     : (tests.isEmpty() ? QString() : tests.first().pop);
            const InvoiceTest* selected = nullptr;
            // This picks the first test whose type equals the requested one and, when --code is
            // given, whose code matches too. Example: tests [CBC type B, LFT type A] with --type a
            // becomes "A" and selects LFT.
            for (const InvoiceTest& t : tests)
                if (t.pop == req.type && (!p.isSet(code) || t.code == p.value(code))) {
                    selected = &t;
                    break;
                }
            // Only --combined lets a card through with no matching test. It then goes on with an
            // empty code and an empty name.
            if (!p.isSet(combined) && !selected)
                return fail(QStringLiteral("invoice %1 has no test of type %2 to print")
                                .arg(req.invNo)
                                .arg(req.type));
            req.code = selected ? selected->code : QString();
            req.testsRequired = testsOfType(tests, req.type, selected ? selected->name : QString());
            req.combined = p.isSet(combined);
            req.printNote = p.isSet(note);
            req.resultsOnly = p.isSet(resultsOnly);
            req.workstation = QStringLiteral("[ ") + Paths::computerName() + QStringLiteral(" ]");
            req.options = ReportOptions::fromSettings(*db);
            // A blank header of the configured height, as with the option off.
            if (p.isSet(noHeading)) req.options.printLabHeading = false;
            // The verification check runs after the options are read and before any layout is
            // loaded. A refused card writes no file and no audit record.
            if (unverifiedCardRefused(*db, req.invNo))
                return fail(QStringLiteral("invoice %1 is not verified yet; the options forbid "
                                           "printing unverified result cards")
                                .arg(req.invNo));
            r = report::loadLayout(req.combined ? kCombinedLayout : resultCardLayout(req.type));
            // Any status other than Ready from prepareResultCard is reported with this same
            // message.
            if (prepareResultCard(*db, Paths::standard(), r, req, cardData) !=
                ResultCardStatus::Ready)
                return fail(QStringLiteral("No record to print. Invoice %1 has no patient and "
                                           "doctor on record (its doctor or patient row is "
                                           "missing).")
                                .arg(req.invNo));
        } else if (isReceipt) {
            // Without --size the stored size is used. Exactly "small" gives Small; any other text,
            // such as "large", gives Medium.
            const ReceiptSize sz = !p.isSet(size) ? storedReceiptSize(*db)
                                   : p.value(size) == QLatin1String("small") ? ReceiptSize::Small
                                                                             : ReceiptSize::Medium;
            // A non-numeric --special becomes 0. Only 10 passes true to fillReceipt.
            const int lsn = p.value(special).toInt();
            r = report::loadLayout(receiptLayoutName(sz, lsn));
            const long long invNo = p.value(receipt).toLongLong();
            // fillReceipt fills the layout and returns the detail query. The invoice number is its
            // one bound value.
            query = fillReceipt(*db, r, invNo, sz, lsn == 10);
            values << invNo;
        } else {
            // A list loads the named layout and runs --sql as given, with no bound values.
            r = report::loadLayout(p.value(layout));
        }
        // The heading goes into Section4 for lists and receipts unless --no-heading is set. Cards
        // take their heading from printLabHeading instead, and labels get none. Running this
        // before --set lets an assignment override a heading caption.
        if (!p.isSet(noHeading) && !isCard && !isLabels)
            FillLabHeading(*db, Paths::standard(), r, QStringLiteral("Section4"));
        // --set may repeat. The target is the text before the first '='; the section is before the
        // first '.', and the control is everything after it. The caption is everything after the
        // first '='. Example: "Section4.Label1=A=B" gives section Section4, control Label1 and
        // caption "A=B".
        for (const QString& a : p.values(set)) {
            const QString target = a.section(QLatin1Char('='), 0, 0);
            report::Control* c = r.control(target.section(QLatin1Char('.'), 0, 0),
                                           target.section(QLatin1Char('.'), 1));
            // One unknown control stops the whole run before anything is written.
            if (!c) return fail(QStringLiteral("no control %1").arg(target));
            c->caption = a.section(QLatin1Char('='), 1);
        }
        // A list's rows go to the layout as they are read, and its pages to the file as they
        // are laid out; neither is kept, however long the list.
        std::optional<report::QueryRows> rows;
        // Lists and receipts read through a streaming query. It is started before its columns are
        // taken to bind the detail.
        if (!isCard && !isLabels) {
            rows.emplace(*db, query, values);
            rows->start();
            BindDetailByPosition(r, rows->columns());
        }
        // render uses the query rows when they exist and otherwise the prepared card or label
        // data. It returns the number of pages laid out.
        auto render = [&](const report::PageSink& sink) {
            return rows ? report::renderEachPage(r, *rows, sink)
                        : report::renderEachPage(r, cardData, sink);
        };
        const QString file = p.value(out);
        int pages = 0;
        // The format is chosen by the ".png" extension in any letter case; every other name is
        // written as PDF.
        if (file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            // Example: --page 3 gives 2. A non-numeric --page gives -1, which matches no page.
            const int wanted = p.value(page).toInt() - 1;
            report::RenderedReport one;
            // Every page is still laid out, but only the one at the wanted index is kept. The page
            // size is taken from each page's format, so the last page's size stands.
            pages = render([&](const report::PageFormat& f, int index, report::Page&& laid) {
                one.pageWidth = f.pageWidth;
                one.pageHeight = f.pageHeight;
                if (index == wanted) one.pages << std::move(laid);
            });
            // Another page number gives a blank page, as before.
            const int shown = one.pages.isEmpty() ? -1 : 0;
            if (!report::pageImage(one, shown, p.value(dpi).toDouble()).save(file))
                return fail(QStringLiteral("cannot write %1").arg(file));
        } else {
            // Each page goes to the PDF as soon as it is laid out. finish() reports any write
            // error as text.
            report::PdfPageWriter pdf(file);
            pages = render(
                [&](const report::PageFormat& f, int, report::Page&& laid) { pdf.add(f, laid); });
            QString error;
            if (!pdf.finish(&error)) return fail(error);
        }
        // A card that left the program is in the invoice's history.
        if (isCard)
            AuditTrail(*db).recordPrint(
                p.value(card).toLongLong(),
                qEnvironmentVariable("USER", QStringLiteral("clinlab-print")),
                QStringLiteral("[ ") + Paths::computerName() + QStringLiteral(" ]"));
        // The count is every page laid out, even for PNG, where only one page is saved.
        QTextStream(stdout) << pages << " page(s) written to " << file << Qt::endl;
    } catch (const report::ReportError& e) {
        return fail(e.message());
    } catch (const DbError& e) {
        return fail(e.message());
    }
    return 0;
}
