/*
 * Shows one invoice's history in a read-only grid and prints the same rows through the report
 * layout rptHistory. rows() reads the audit entries and the critical-value calls of the invoice
 * and merges them into one RecordSet by time. Both load() and print() call rows(), so a printout
 * reflects the database at the moment of printing, not what the grid shows. addHistoryButton puts
 * a button on another window that opens this dialog for whichever invoice that window gives when
 * clicked.
 */
#include "frmHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "audit/AuditTrail.h"
#include "calls/CriticalCalls.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "reports/ReportContext.h"
#include "reports/ShowReport.h"
#include "ui/Messages.h"

namespace {

// Grid headings, in the same order as the eight RecordSet columns built in rows().
const char* const kHeaders[] = {"Time",      "Kind", "Line",        "Old Value",
                                "New Value", "User", "Workstation", "Reason"};

// Entries not tied to a line, such as a note or a printout, have no code and leave the Line cell
// empty; otherwise the result is, for example, "GLU 1.2" for code GLU, heading 1, parameter 2.
QString lineOf(const QString& code, long long hsno, long long dsno) {
    return code.isEmpty() ? QString() : QStringLiteral("%1 %2.%3").arg(code).arg(hsno).arg(dsno);
}

}  // namespace

frmHistory::frmHistory(Session& session, long long invNo, QWidget* parent)
    : QDialog(parent), session_(session), invNo_(invNo), grid_(new QTableWidget(this)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("History of Invoice %1").arg(invNo));
    resize(900, 420);
    grid_->setObjectName(QStringLiteral("GrdHistory"));
    // The column count is taken from kHeaders, so adding a heading here widens the grid as well.
    grid_->setColumnCount(static_cast<int>(std::size(kHeaders)));
    QStringList headers;
    for (const char* h : kHeaders) headers << QString::fromLatin1(h);
    grid_->setHorizontalHeaderLabels(headers);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    auto* print = new QPushButton(QStringLiteral("&Print"), this);
    print->setObjectName(QStringLiteral("CmdPrint"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("CmdClose"));
    connect(print, &QPushButton::clicked, this, &frmHistory::print);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Printing needs the Report right, while the button that opens the dialog depends on View, so
    // a user may see the history without being able to print it.
    print->setEnabled(session.rights[SectLabReports].Report);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    load();
}

report::RecordSet frmHistory::rows() {
    Database& db = session_.db();
    const QList<AuditEntry> entries = AuditTrail(db).entriesOf(invNo_);
    const QList<CallHistory> calls = CriticalCalls(db).callsOf(invNo_);
    report::RecordSet out({QStringLiteral("At"), QStringLiteral("Kind"), QStringLiteral("Line"),
                           QStringLiteral("OldValue"), QStringLiteral("NewValue"),
                           QStringLiteral("UserName"), QStringLiteral("Workstation"),
                           QStringLiteral("Reason")});
    // Merged by time; a call opened in the same second as the result that opened it follows it.
    qsizetype c = 0;
    // c is shared between calls, so each call is added exactly once; every call up to the next
    // entry is written before that entry.
    auto addCallsUpTo = [&](const QDateTime& until) {
        // The strict < puts a call opened at the same instant as an entry after it. An invalid
        // until, as in the final call below, writes every call that is left.
        for (; c < calls.size() && (!until.isValid() || calls.at(c).opened.openedAt < until); ++c) {
            const CallHistory& h = calls.at(c);
            const OpenCall& o = h.opened;
            out.addRow({o.openedAt, QStringLiteral("critical"), lineOf(o.code, o.hsno, o.dsno),
                        QString(), QStringLiteral("%1 %2").arg(o.result, o.flag), o.openedBy,
                        h.workstation, h.describe()});
        }
    };
    for (const AuditEntry& e : entries) {
        // Both lists are walked once in their own order, so the merge keeps the time order that
        // each list arrives in.
        addCallsUpTo(e.at);
        out.addRow({e.at, e.kind, lineOf(e.code, e.hsno, e.dsno), e.oldValue, e.newValue, e.user,
                    e.workstation, e.reason});
    }
    addCallsUpTo(QDateTime());
    return out;
}

void frmHistory::load() {
    report::RecordSet data;
    try {
        data = rows();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("History"));
        // On a read error the grid keeps whatever it showed before.
        return;
    }
    grid_->setRowCount(data.rowCount());
    for (int r = 0; r < data.rowCount(); ++r) {
        const QVariantList& values = data.rows().at(r).values;
        for (int c = 0; c < values.size(); ++c) {
            // The first column is the time and is formatted as a date; every other value is shown
            // as text.
            const QString text =
                c == 0 ? values.at(c).toDateTime().toString(QStringLiteral("dd-MMM-yyyy hh:mm:ss"))
                       : values.at(c).toString();
            grid_->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    grid_->resizeColumnsToContents();
}

void frmHistory::print() {
    const std::shared_ptr<report::Report> layout =
        AcquireLayout(session_, QStringLiteral("rptHistory"), this);
    // No layout means nothing is printed; any message about it comes from AcquireLayout.
    if (!layout) return;
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label8")))
        c->caption = QStringLiteral("History of Invoice %1").arg(invNo_);
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label9")))
        c->caption = QStringLiteral(
            "Results, notes, verifications, printouts and critical-value calls in "
            "order");
    report::RecordSet data;
    try {
        // Rows are read again here rather than taken from the grid, so the printout holds the
        // unformatted values.
        data = rows();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
        return;
    }
    FillLabHeading(session_.db(), session_.paths(), *layout, QStringLiteral("Section4"));
    BindDetailByPosition(*layout, data.columns());
    ShowReportData(session_, layout, data, this);
}

QPushButton* addHistoryButton(QWidget* owner, QHBoxLayout* row, int index, Session& session,
                              std::function<long long()> invoice) {
    auto* button = new QPushButton(QStringLiteral("History"), owner);
    button->setObjectName(QStringLiteral("CmdHistory"));
    row->insertWidget(index, button);
    button->setVisible(session.rights[SectLabReports].View);
    // invoice() is called at click time, so the button follows whatever invoice its owner shows at
    // that moment; zero or a negative number opens nothing.
    QObject::connect(button, &QPushButton::clicked, owner, [owner, &session, invoice] {
        const long long invNo = invoice();
        if (invNo <= 0) return;
        auto* w = new frmHistory(session, invNo, owner);
        // Each click opens a separate non-modal dialog, which deletes itself when closed.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    });
    return button;
}
