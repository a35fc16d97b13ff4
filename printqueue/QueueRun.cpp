/*
 * Writes each due card to a PDF in a folder. The card is laid out under a name of this run, then
 * PrintQueueStore::print gets a publish step that renames it to INVNO.pdf, so the file appears in
 * the same locked transaction that records the print. Cards already printed or changed are skipped
 * before the layout and again at the claim. Failures are collected with their reasons, and settle
 * runs once at the end.
 */
#include "QueueRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <filesystem>

#include "db/DbError.h"
#include "printqueue/PrintQueueStore.h"
#include "printqueue/QueueCards.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/ReportError.h"

QueueRunResult printQueueToFolder(Database& db, CardHistory& history, const Paths& paths,
                                  const QString& folder, const QString& user,
                                  const QString& workstation) {
    QueueRunResult result;
    PrintQueueStore store(db, history);
    const QDir dir(folder);
    // Runs in other processes or threads lay their files out under names of their own.
    const QString tag = QStringLiteral("%1-%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    for (const DueCard& card : store.due()) {
        const QString name = dir.filePath(QString::number(card.invNo) + QStringLiteral(".pdf"));
        // Laid out aside under a name of this run; moved into place only once recorded.
        const QString part =
            dir.filePath(QStringLiteral(".%1.pdf.%2.part").arg(card.invNo).arg(tag));
        int pages = 0;
        // Another run may have printed it since the list was read: no need to lay it out.
        if (history.times({card.invNo}).value(card.invNo) != card.seen) {
            result.skipped << QString::number(card.invNo);
            continue;
        }
        try {
            const QList<report::RenderedReport> docs =
                invoiceCards(db, paths, card.invNo, workstation);
            if (docs.isEmpty()) {
                result.failed
                    << QStringLiteral("%1: no test of a printable report type").arg(card.invNo);
                continue;
            }
            report::PdfPageWriter pdf(part);
            for (const report::RenderedReport& doc : docs) {
                const report::PageFormat format{doc.caption, doc.pageWidth, doc.pageHeight};
                for (const report::Page& page : doc.pages) {
                    pdf.add(format, page);
                    ++pages;
                }
            }
            QString error;
            // A PDF that cannot be finished is deleted, and the card stays due.
            if (!pdf.finish(&error)) {
                QFile::remove(part);
                result.failed << QStringLiteral("%1: %2").arg(card.invNo).arg(error);
                continue;
            }
        } catch (const report::ReportError& e) {
            result.failed << QStringLiteral("%1: %2").arg(card.invNo).arg(e.message());
            continue;
        } catch (const DbError& e) {
            result.failed << QStringLiteral("%1: %2").arg(card.invNo).arg(e.message());
            continue;
        }
        QString moveError;
        // It starts as Failed, so a DbError thrown by print is reported through moveError as a
        // failure.
        PrintQueueStore::Claim claim = PrintQueueStore::Claim::Failed;
        try {
            claim = store.print(
                card,
                [&] {
                    std::error_code ec;
                    // Renaming to INVNO.pdf puts the new file in place of any file of an earlier
                    // print of the same invoice; an error code is kept as the failure reason.
                    std::filesystem::rename(part.toStdString(), name.toStdString(), ec);
                    if (ec) moveError = QString::fromStdString(ec.message());
                    return !ec;
                },
                user, workstation);
        } catch (const DbError& e) {
            moveError = e.message();
        }
        // After a rename the part file no longer exists; it is still there when the card was not
        // due or the rename failed, and is deleted then.
        QFile::remove(part);
        switch (claim) {
            case PrintQueueStore::Claim::Printed:
                ++result.printed;
                result.pages += pages;
                break;
            case PrintQueueStore::Claim::NotDue:
                result.skipped << QString::number(card.invNo);
                break;
            case PrintQueueStore::Claim::Failed:
                result.failed << QStringLiteral("%1: %2").arg(card.invNo).arg(moveError);
                break;
        }
    }
    // settle runs after every card, even when some failed; the cards still due keep the start
    // below them.
    store.settle();
    return result;
}
