// The search panel of the reception window: patients, doctors and tests, with a live filter.
#include <QLineEdit>

#include "db/DbError.h"
#include "db/Helpers.h"
#include "frmRec.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmRec.h"

// Marks the boxes as a register patient. Any gender other than exactly "Male" checks Option2.
void frmRec::fillPatientBoxes(const PatientRow& p) {
    patientKnown_ = true;
    ui->Text1->setText(QString::number(p.pid));
    ui->Text2->setText(p.name);
    ui->Text3->setText(p.age);
    (p.gender == QLatin1String("Male") ? ui->Option1 : ui->Option2)->setChecked(true);
    ui->Text8->setText(p.contact);
    ui->Text9->setText(p.address);
}

// An empty box opens the patient search. A number looks the patient up: one match fills the boxes,
// several open the search, none leaves the number for a new patient.
void frmRec::onText1Enter() {
    const QString t = ui->Text1->text().trimmed();
    if (t.isEmpty()) {
        patientSearch();
        return;
    }
    // When this gives no number, nothing more is done.
    const std::optional<long long> pid = wholeNumberIn(ui->Text1, QStringLiteral("Patient"));
    if (!pid) return;
    int rows = 0;
    std::optional<PatientRow> p;
    // If the lookup fails, a message is shown and the boxes are left as they were.
    try {
        p = store_.patientById(*pid, &rows);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Patient"));
        return;
    }
    // Rows sharing one number cannot be told apart here, so the user picks among them in the
    // search.
    if (rows > 1) {
        patientSearch();
    } else if (p) {
        fillPatientBoxes(*p);
        ui->Combo3->setFocus();
    } else {
        // The earlier patient's details are cleared so they are not saved under the typed number.
        // patientKnown_ false marks the entry as a new patient.
        for (QLineEdit* box : {ui->Text2, ui->Text3, ui->Text8, ui->Text9}) box->clear();
        patientKnown_ = false;
        ui->Text2->setFocus();
    }
}

// Row 0 holds the headings. The search starts at column 1 because showSearchPanel hides column 0.
// The match ignores case, and -1 means the heading is absent.
int frmRec::dgColumn(const QString& name) {
    for (int c = 1; c < ui->DG->cols(); ++c)
        if (ui->DG->textMatrix(0, c).compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

namespace {
// Any kind other than Patient or Doctor, None included, is titled "Test".
QString searchTitle(frmRec::SearchKind kind) {
    switch (kind) {
        case frmRec::SearchKind::Patient:
            return QStringLiteral("Patient");
        case frmRec::SearchKind::Doctor:
            return QStringLiteral("Doctor");
        default:
            return QStringLiteral("Test");
    }
}
}  // namespace

// The query uses the number box's text as a name fragment. The name box's text goes into the
// filter box when several rows are found. When nothing is found, the focus moves to the age box,
// Text3.
void frmRec::patientSearch() {
    const QString t = ui->Text1->text().trimmed();
    SearchRun run{SearchKind::Patient,
                  QStringLiteral("SELECT * FROM Patient ORDER BY Name"),
                  {},
                  ui->Text3,
                  ui->Text2->text().trimmed(),
                  {}};
    if (!t.isEmpty()) {
        run.sql =
            QStringLiteral("SELECT * FROM Patient WHERE Name LIKE ? ESCAPE '\\' ORDER BY Name");
        run.values = {ContainsPattern(t)};
    }
    runSearch(run);
}

// The text matches either a doctor number equal to its leading number or a name that begins with
// it. When nothing is found, the focus stays in Text13.
void frmRec::doctorSearch() {
    const QString t = ui->Text13->text().trimmed();
    // The filter runs on what was searched for, as it does when typed.
    SearchRun run{SearchKind::Doctor,
                  QStringLiteral("SELECT * FROM Doctor ORDER BY DName"),
                  {},
                  ui->Text13,
                  t,
                  {800, 3000, 3000, 2000}};
    if (!t.isEmpty()) {
        run.sql = QStringLiteral(
            "SELECT * FROM Doctor WHERE DID=? OR DName LIKE ? ESCAPE '\\' ORDER BY DName");
        run.values = {leadingNumber(t), StartsWithPattern(t)};
    }
    runSearch(run);
}

// GROUP BY merges duplicate rows of QTestMain with the same number, code, name and price, and a
// null price shows as 0. The code must match exactly; the name only has to begin with the text.
// The filter box is left empty.
void frmRec::testSearch() {
    const QString t = ui->Text4->text().trimmed();
    const QString select =
        QStringLiteral("SELECT SNO, CODE, NAME, coalesce(Price, 0) AS Price FROM QTestMain ");
    const QString group =
        QStringLiteral(" GROUP BY SNO, CODE, NAME, coalesce(Price, 0) ORDER BY NAME");
    SearchRun run{SearchKind::Test, select + group, {},
                  ui->Text4,        std::nullopt,   {800, 1000, 7000, 1200}};
    if (!t.isEmpty()) {
        run.sql = select + QStringLiteral("WHERE CODE=? OR NAME LIKE ? ESCAPE '\\'") + group;
        run.values = {t, StartsWithPattern(t)};
    }
    runSearch(run);
}

// A single row is taken at once only when the model has finished fetching. While rows are still
// coming, the panel opens instead. The pick is read before the grid is cleared, because clearing
// empties its cells.
void frmRec::runSearch(const SearchRun& run) {
    try {
        FillGrid(store_.db(), run.sql, ui->DG, run.values);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), searchTitle(run.kind));
        return;
    }
    FlexGridModel* m = ui->DG->gridModel();
    if (m->loadedRows() == 0) {
        ui->DG->clear();
        run.noneFocus->setFocus();
    } else if (m->loadedRows() == 1 && !m->isFetching()) {
        const SearchPick pick = searchRowAt(run.kind, 1);
        ui->DG->clear();
        takePick(run.kind, pick);
        // The focus is set on Text4 first, so moveOn steps on from the test box whatever held the
        // focus.
        if (run.kind == SearchKind::Test) {
            // The focus moves on from the test box.
            ui->Text4->setFocus();
            moveOn(ui->Text4);
        } else {
            moveOn(focusWidget());
        }
    } else {
        showSearchPanel(run.kind, searchTitle(run.kind));
        if (run.filter) ui->Text5->setText(*run.filter);
        // Widths start at column 1, since column 0 stays hidden.
        for (int c = 0; c < run.widths.size(); ++c) ui->DG->setColWidth(c + 1, run.widths[c]);
        ui->DG->setFocus();
        // Row 1 is the first data row.
        ui->DG->setRow(1);
    }
}

// Cells are read by their column heading. Patient fills the patient, Doctor the number and name,
// anything else the code and name. A PID or DID that is not a number reads as 0.
frmRec::SearchPick frmRec::searchRowAt(SearchKind kind, int row) {
    auto cell = [&](const char* name) {
        return ui->DG->textMatrix(row, dgColumn(QLatin1String(name)));
    };
    switch (kind) {
        case SearchKind::Patient:
            return {{cell("PID").toLongLong(), cell("Name"), cell("Age"), cell("Gender"),
                     cell("Contact"), cell("Address")},
                    0,
                    {},
                    {}};
        case SearchKind::Doctor:
            return {{}, cell("DID").toLongLong(), {}, cell("DName")};
        default:
            return {{}, 0, cell("CODE"), cell("NAME")};
    }
}

void frmRec::takePick(SearchKind kind, const SearchPick& pick) {
    if (kind == SearchKind::Patient)
        fillPatientBoxes(pick.patient);
    else if (kind == SearchKind::Doctor)
        setDoctor(pick.did, pick.name);
    else
        stageResolvedTest(pick.code, pick.name);
}

void frmRec::showSearchPanel(SearchKind kind, const QString& caption) {
    searchKind_ = kind;
    ui->DGCaption->setText(caption);
    // A width of 0 hides the first column. raise() brings the frame above the widgets it covers.
    ui->DG->setColWidth(0, 0);
    ui->Frame2->show();
    ui->Frame2->raise();
}

void frmRec::closeSearchPanel() {
    ui->DG->clear();
    {
        // With Text5's signals blocked, clearing it does not send a text change.
        const QSignalBlocker block(ui->Text5);
        ui->Text5->clear();
    }
    ui->Frame2->hide();
}

// Reruns the open panel's query on the filter text. Patient and doctor names must contain it; test
// names must begin with it, ordered by code and without the grouping testSearch uses. A failed
// query empties the grid and shows no message.
void frmRec::onText5Changed(const QString& text) {
    const QString f = text.trimmed();
    QString sql;
    QVariantList values;
    switch (searchKind_) {
        case SearchKind::Patient:
            sql =
                QStringLiteral("SELECT * FROM Patient WHERE Name LIKE ? ESCAPE '\\' ORDER BY Name");
            values << ContainsPattern(f);
            break;
        case SearchKind::Doctor:
            sql = QStringLiteral(
                "SELECT * FROM Doctor WHERE DName LIKE ? ESCAPE '\\' ORDER BY DName");
            values << ContainsPattern(f);
            break;
        default:
            sql = QStringLiteral(
                "SELECT * FROM QTestMain WHERE NAME LIKE ? ESCAPE '\\' ORDER BY CODE");
            values << StartsWithPattern(f);
            break;
    }
    try {
        FillGrid(store_.db(), sql, ui->DG, values);
        ui->DG->setColWidth(0, 0);
    } catch (const DbError&) {
        ui->DG->clear();
    }
}

// Does nothing on an empty grid.
void frmRec::enterSearchGrid() {
    if (ui->DG->gridModel()->loadedRows() == 0) return;
    ui->DG->setFocus();
    ui->DG->setRow(1);
}

// A row below 1 is the heading or no row at all. The kind and the pick are read before
// closeSearchPanel clears the grid. A picked test leaves the focus where staging puts it.
void frmRec::pickFromSearchGrid() {
    const int row = ui->DG->row();
    if (row < 1) return;
    const SearchKind kind = searchKind_;
    const SearchPick pick = searchRowAt(kind, row);
    closeSearchPanel();
    // A picked test is staged by its code itself: a code that also begins other tests' names
    // would otherwise open the search again.
    takePick(kind, pick);
    if (kind == SearchKind::Patient)
        ui->Text2->setFocus();
    else if (kind == SearchKind::Doctor)
        ui->Text4->setFocus();
}

// The focus returns to the field for each kind: the name box for patients, Combo1 for doctors, the
// test box for anything else.
void frmRec::escapeSearchGrid() {
    const SearchKind kind = searchKind_;
    closeSearchPanel();
    if (kind == SearchKind::Patient)
        ui->Text2->setFocus();
    else if (kind == SearchKind::Doctor)
        ui->Combo1->setFocus();
    else
        ui->Text4->setFocus();
}
