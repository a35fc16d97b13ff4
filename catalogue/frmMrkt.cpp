/*
 * A window that lists the tests with their price and market price and writes edited prices back
 * through Catalogue. Refresh first stores any pending edits, then reloads the grid from TMain
 * filtered by the search text and keeps a copy of the loaded cells in loaded_. An edited row is
 * stored when the current row moves off it or when the window closes. storeRow compares the cells
 * with loaded_ so only changed prices are written, then marks the row stored. loading_ is set
 * while the model is reset or a row is marked, so the row-change handler does not store during
 * those updates.
 */
#include "frmMrkt.h"

#include <QCloseEvent>

#include "core/Session.h"
#include "db/Database.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmMrkt.h"

namespace {

// Grid column order; Code and Name are key columns, so only the two prices can be typed.
enum { MCode, MName, MPrice, MMarket };

QString priceText(const QVariant& v) {
    // A null price shows as empty. 'g' with 12 digits drops trailing zeros, so 150.0 shows as 150.
    return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 12);
}

}  // namespace

frmMrkt::frmMrkt(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmMrkt>()),
      session_(session),
      catalogue_(session.db()) {
    ui->setupUi(this);
    EditGridModel* m = ui->DG1->gridModel();
    m->setColumns({QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Price"),
                   QStringLiteral("MrktPr")});
    m->setKeyColumns({MCode, MName});
    ui->DG1->setDecimalColumns({MPrice, MMarket});
    const int widths[] = {1800, 4200, 1300, 1300};
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        ui->DG1->setColWidth(c, widths[c]);
        total += twipsToPixels(widths[c]);
    }
    // The minimum width covers the four columns, the row header and 40 extra pixels.
    ui->DG1->setMinimumWidth(total + ui->DG1->verticalHeader()->sizeHint().width() + 40);

    connect(ui->DG1, &EditGrid::currentRowChanged, this, [this](int, int previous) {
        // Only the row being left is stored, and only when it was edited.
        if (!loading_ && ui->DG1->gridModel()->isDirty(previous)) storeRow(previous);
    });
    // Prices are catalogue data: changing them needs the catalogue's Save right.
    if (!session_.rights[SectTestManagement].Save)
        ui->DG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each keystroke in the search box reloads the grid, and every reload stores pending edits
    // first.
    connect(ui->Text1, &QLineEdit::textChanged, this, &frmMrkt::Refresh);
    connect(ui->Command5, &QPushButton::clicked, this, &frmMrkt::closeWindow);
    Refresh();
}

frmMrkt::~frmMrkt() = default;

void frmMrkt::Refresh() {
    // Edits must be written before setRows replaces the model's rows, or they would be lost.
    storePendingRows();
    const QString search = ui->Text1->text().trimmed();
    QString sql = QStringLiteral("Select Code, Name, Price, MrktPr from TMain where 1=1 ");
    QVariantList values;
    if (!search.isEmpty()) {
        sql += QStringLiteral(" and Name Like ? ");
        // The search text is bound rather than pasted into the SQL, and wrapped in % for a
        // contains match.
        values << QLatin1Char('%') + search + QLatin1Char('%');
    }
    sql += QStringLiteral(" order by Name");
    QList<QStringList> rows;
    try {
        QSqlQuery q = session_.db().query(sql, values);
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), priceText(q.value(2)),
                                priceText(q.value(3))};
    } catch (const DbError&) {
        // The grid stays empty; the next change of the search box tries again.
    }
    loaded_ = rows;
    loading_ = true;
    // allowNew is false, so there is no empty row and no test can be added from this window.
    ui->DG1->gridModel()->setRows(rows, false);
    loading_ = false;
    const int widths[] = {1800, 4200, 1300, 1300};
    for (int c = 0; c < 4; ++c) ui->DG1->setColWidth(c, widths[c]);
}

bool frmMrkt::storeRow(int row) {
    EditGridModel* m = ui->DG1->gridModel();
    // Only what was edited is written, so a price left empty stays empty.
    Catalogue::PriceEdit edits[2];
    // An entry left untouched means that price is not changed. An emptied cell is written as a
    // null value, and a valid number as that number.
    for (int i = 0; i < 2; ++i) {
        const int column = i == 0 ? MPrice : MMarket;
        const QString text = m->cell(row, column).trimmed();
        // A cell still equal to its loaded text is skipped. The size check covers rows that
        // loaded_ does not hold.
        if (row < loaded_.size() && text == loaded_[row].value(column)) continue;
        if (text.isEmpty()) {
            edits[i] = QVariant();
            continue;
        }
        const std::optional<double> value = numbers::amount(text);
        // On text that is not a valid amount, nothing is written and the row stays dirty, so the
        // next store tries it again.
        if (!value) {
            Messages::critical(this, numberRangeMessage(numbers::MaxAmount),
                               QStringLiteral("Price"));
            return false;
        }
        edits[i] = *value;
    }
    try {
        catalogue_.updatePrices(m->cell(row, MCode), edits[0], edits[1]);
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Could not save the prices:\n%1").arg(e.message()),
                           QStringLiteral("Price"));
        return false;
    }
    QStringList cells = row < loaded_.size() ? loaded_[row] : QStringList();
    // An edited price shows its new value, and a price set to null formats as empty. A price not
    // edited keeps its loaded text.
    cells = {m->cell(row, MCode), m->cell(row, MName),
             edits[0] ? priceText(*edits[0]) : cells.value(MPrice),
             edits[1] ? priceText(*edits[1]) : cells.value(MMarket)};
    if (row < loaded_.size()) loaded_[row] = cells;
    loading_ = true;
    // markStored is wrapped in loading_ just as setRows is, so a row change during the update is
    // not taken as leaving a row.
    m->markStored(row, cells);
    loading_ = false;
    return true;
}

void frmMrkt::storePendingRows() {
    // An open editor is committed first so that its text counts as an edit and marks the row
    // dirty.
    ui->DG1->finishEdit();
    for (int r = 0; r < ui->DG1->gridModel()->rowCount(); ++r)
        if (ui->DG1->gridModel()->isDirty(r)) storeRow(r);
}

void frmMrkt::closeWindow() {
    closeWindowFrame(this);
}

void frmMrkt::closeEvent(QCloseEvent* event) {
    storePendingRows();
    // The close always proceeds, even when a row failed to store, after storeRow has shown its
    // message.
    event->accept();
}
