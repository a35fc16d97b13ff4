#include "frmHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "audit/AuditTrail.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "reports/ReportContext.h"
#include "reports/ShowReport.h"
#include "ui/Messages.h"

namespace {

const char* const kHeaders[] = {"Time",      "Kind", "Line",        "Old Value",
                                "New Value", "User", "Workstation", "Reason"};

QString lineOf(const AuditEntry& e) {
    return e.code.isEmpty() ? QString()
                            : QStringLiteral("%1 %2.%3").arg(e.code).arg(e.hsno).arg(e.dsno);
}

}  // namespace

frmHistory::frmHistory(Session& session, long long invNo, QWidget* parent)
    : QDialog(parent), session_(session), invNo_(invNo), grid_(new QTableWidget(this)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("History of Invoice %1").arg(invNo));
    resize(900, 420);
    grid_->setObjectName(QStringLiteral("GrdHistory"));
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

void frmHistory::load() {
    QList<AuditEntry> rows;
    try {
        rows = AuditTrail(session_.db()).entriesOf(invNo_);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("History"));
        return;
    }
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const AuditEntry& e = rows.at(r);
        const QStringList cells = {e.at.toString(QStringLiteral("dd-MMM-yyyy hh:mm:ss")),
                                   e.kind,
                                   lineOf(e),
                                   e.oldValue,
                                   e.newValue,
                                   e.user,
                                   e.workstation,
                                   e.reason};
        for (int c = 0; c < cells.size(); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    grid_->resizeColumnsToContents();
}

void frmHistory::print() {
    const std::shared_ptr<report::Report> layout =
        AcquireLayout(session_, QStringLiteral("rptHistory"), this);
    if (!layout) return;
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label8")))
        c->caption = QStringLiteral("History of Invoice %1").arg(invNo_);
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label9")))
        c->caption = QStringLiteral("Results, notes, verifications and printouts in order");
    const QString line = QStringLiteral(
        "CASE WHEN Code = '' THEN '' ELSE Code || ' ' || CAST(HSNO AS VARCHAR(20)) || '.' || "
        "CAST(DSNO AS VARCHAR(20)) END");
    ShowReport(session_, layout,
               QStringLiteral("SELECT At, Kind, %1, OldValue, NewValue, UserName, Workstation, "
                              "Reason FROM AuditTrail WHERE InvNo = ? ORDER BY HNo")
                   .arg(line),
               0, true, true, {invNo_}, this);
}

QPushButton* addHistoryButton(QWidget* owner, QHBoxLayout* row, int index, Session& session,
                              std::function<long long()> invoice) {
    auto* button = new QPushButton(QStringLiteral("History"), owner);
    button->setObjectName(QStringLiteral("CmdHistory"));
    row->insertWidget(index, button);
    button->setVisible(session.rights[SectLabReports].View);
    QObject::connect(button, &QPushButton::clicked, owner, [owner, &session, invoice] {
        const long long invNo = invoice();
        if (invNo <= 0) return;
        auto* w = new frmHistory(session, invNo, owner);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    });
    return button;
}
