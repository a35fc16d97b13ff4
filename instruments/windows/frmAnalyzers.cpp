/*
 * Administration window with three tabs: instrument connection settings, each instrument's code
 * map, and the queue of results no invoice line took. loadInstruments fills list_, the instruments
 * table and the mapInstrument combo, whose item data is the instrument id that chosenInstrumentId
 * supplies to every map action; a successful reload of instruments also reloads the map.
 * editingId_ holds the instrument shown in the form, with 0 meaning a new record. Queue rows keep
 * their id in column 0 under Qt::UserRole for chosenQueueId. Every database call goes through
 * InstrumentStore or AnalyzerReview, which report a refusal as a returned reason and a failure as
 * a thrown DbError.
 */
#include "frmAnalyzers.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Session.h"
#include "db/Database.h"
#include "instruments/ResultPlacement.h"
#include "ui/Messages.h"

using namespace analyzers;

namespace {

// Title of the window and of every message box it shows.
const QString kTitle = QStringLiteral("Analyzers");

// Read-only table with whole-row single selection and a hidden row header; the column count
// follows the header list.
QTableWidget* makeTable(const QStringList& headers, const char* objectName) {
    auto* t = new QTableWidget(0, int(headers.size()));
    t->setObjectName(QString::fromLatin1(objectName));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    return t;
}

// Fills one row from the left; the caller sizes the table first with setRowCount, because setItem
// ignores rows past the count.
void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Spin box with the range low to high, starting at value; QSpinBox clamps a starting value that
// lies outside the range.
QSpinBox* spin(int low, int high, int value) {
    auto* s = new QSpinBox;
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

}  // namespace

frmAnalyzers::frmAnalyzers(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("frmAnalyzers"));
    setWindowTitle(kTitle);
    // The file choosers are kept as callables that importMap and exportMap call; an empty returned
    // path is treated as cancelled.
    chooseMapToImport = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Import Code Map"), {},
                                            QStringLiteral("CSV files (*.csv);;All Files (*)"));
    };
    chooseMapExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export Code Map"), {},
                                            QStringLiteral("CSV files (*.csv)"));
    };
    // The queue tab is added third, so it has index 2, which loadQueue uses when it renames the
    // tab with its count.
    tabs = new QTabWidget;
    tabs->addTab(buildInstrumentsTab(), QStringLiteral("Instruments"));
    tabs->addTab(buildMapTab(), QStringLiteral("Code Map"));
    tabs->addTab(buildQueueTab(), QStringLiteral("Unmatched Results"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);

    // Buttons follow the administration rights. saveInstrument checks Save or Edit again depending
    // on whether the record is new, while delete, import, export, assign and discard rely on these
    // flags alone.
    const SectionRight& r = session_.rights[SectAdministration];
    newButton->setEnabled(r.Save);
    saveButton->setEnabled(r.Save || r.Edit);
    deleteButton->setEnabled(r.Delete);
    importButton->setEnabled(r.Save);
    exportButton->setEnabled(r.Report || r.View);
    assignButton->setEnabled(r.Save);
    discardButton->setEnabled(r.Delete);

    // The tab builders must run before these loads, which fill the widgets those builders create.
    loadInstruments();
    loadQueue();
}

QWidget* frmAnalyzers::buildInstrumentsTab() {
    auto* page = new QWidget;
    instruments = makeTable({QStringLiteral("Name"), QStringLiteral("Protocol"),
                             QStringLiteral("Line"), QStringLiteral("Workstation")},
                            "instruments");
    name = new QLineEdit;
    name->setMaxLength(50);
    protocol = new QComboBox;
    protocol->addItems({QStringLiteral("astm"), QStringLiteral("hl7")});
    transport = new QComboBox;
    transport->addItems(
        {QStringLiteral("tcp"), QStringLiteral("tcp-client"), QStringLiteral("serial")});
    host = new QLineEdit;
    // 5100 and 9600 are only the starting values of a blank form; showInstrument overwrites them.
    port = spin(1, 65535, 5100);
    serialPort = new QLineEdit;
    baud = spin(50, 4000000, 9600);
    parity = new QComboBox;
    parity->addItems({QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd"),
                      QStringLiteral("mark"), QStringLiteral("space")});
    dataBits = spin(5, 8, 8);
    stopBits = spin(1, 2, 1);
    sampleField = new QComboBox;
    sampleComponent = spin(1, 20, 1);
    // A value of 0 is displayed as "usual" instead of a number; 1 to 20 are shown as numbers.
    codeComponent = spin(0, 20, 0);
    codeComponent->setSpecialValueText(QStringLiteral("usual"));
    workstation = new QLineEdit(session_.workstationName());
    // Filled once for the first protocol, astm, and again every time the protocol changes.
    fillSampleFields();
    connect(protocol, &QComboBox::currentIndexChanged, this, [this] { fillSampleFields(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Protocol:"), protocol);
    form->addRow(QStringLiteral("Transport:"), transport);
    form->addRow(QStringLiteral("Address (instrument as server):"), host);
    form->addRow(QStringLiteral("TCP port:"), port);
    form->addRow(QStringLiteral("Serial port:"), serialPort);
    form->addRow(QStringLiteral("Baud:"), baud);
    form->addRow(QStringLiteral("Parity:"), parity);
    form->addRow(QStringLiteral("Data bits:"), dataBits);
    form->addRow(QStringLiteral("Stop bits:"), stopBits);
    form->addRow(QStringLiteral("Sample number in:"), sampleField);
    form->addRow(QStringLiteral("Sample component:"), sampleComponent);
    form->addRow(QStringLiteral("Code component:"), codeComponent);
    form->addRow(QStringLiteral("Workstation:"), workstation);

    newButton = new QPushButton(QStringLiteral("New"));
    saveButton = new QPushButton(QStringLiteral("Save"));
    deleteButton = new QPushButton(QStringLiteral("Delete"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch();

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(buttons);
    right->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(instruments, 1);
    layout->addLayout(right, 1);

    // currentCellChanged passes the new row first, and that is the only argument the lambda takes.
    connect(instruments, &QTableWidget::currentCellChanged, this,
            [this](int row) { showInstrument(row); });
    // New only resets the id, the selection and the name; the other fields keep what they showed
    // and are saved with the new record.
    connect(newButton, &QPushButton::clicked, this, [this] {
        editingId_ = 0;
        instruments->clearSelection();
        name->clear();
        name->setFocus();
    });
    connect(saveButton, &QPushButton::clicked, this, &frmAnalyzers::saveInstrument);
    connect(deleteButton, &QPushButton::clicked, this, &frmAnalyzers::deleteInstrument);
    return page;
}

QWidget* frmAnalyzers::buildMapTab() {
    auto* page = new QWidget;
    mapInstrument = new QComboBox;
    map = makeTable({QStringLiteral("Analyzer code"), QStringLiteral("Test"),
                     QStringLiteral("HSNO"), QStringLiteral("DSNO"), QStringLiteral("Factor"),
                     QStringLiteral("Unit"), QStringLiteral("Words")},
                    "map");
    importButton = new QPushButton(QStringLiteral("Import CSV..."));
    exportButton = new QPushButton(QStringLiteral("Export CSV..."));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Instrument:")));
    top->addWidget(mapInstrument, 1);
    top->addWidget(importButton);
    top->addWidget(exportButton);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(map);
    // Choosing another instrument reloads its map; loadInstruments blocks this signal while it
    // refills the combo.
    connect(mapInstrument, &QComboBox::currentIndexChanged, this, [this] { loadMap(); });
    connect(importButton, &QPushButton::clicked, this, &frmAnalyzers::importMap);
    connect(exportButton, &QPushButton::clicked, this, &frmAnalyzers::exportMap);
    return page;
}

QWidget* frmAnalyzers::buildQueueTab() {
    auto* page = new QWidget;
    queue = makeTable({QStringLiteral("Received"), QStringLiteral("Instrument"),
                       QStringLiteral("Sample"), QStringLiteral("Code"), QStringLiteral("Value"),
                       QStringLiteral("Unit"), QStringLiteral("Reason")},
                      "queue");
    assignInvoice = new QLineEdit;
    assignInvoice->setPlaceholderText(QStringLiteral("Invoice"));
    assignCode = new QLineEdit;
    assignCode->setPlaceholderText(QStringLiteral("Test code"));
    assignHsno = spin(1, 999, 1);
    assignDsno = spin(1, 999, 1);
    assignButton = new QPushButton(QStringLiteral("Assign"));
    discardButton = new QPushButton(QStringLiteral("Discard"));
    refreshButton = new QPushButton(QStringLiteral("Refresh"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Assign to invoice, test, heading, parameter:")));
    bottom->addWidget(assignInvoice);
    bottom->addWidget(assignCode);
    bottom->addWidget(assignHsno);
    bottom->addWidget(assignDsno);
    bottom->addWidget(assignButton);
    bottom->addWidget(discardButton);
    bottom->addStretch();
    bottom->addWidget(refreshButton);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(queue);
    layout->addLayout(bottom);
    connect(assignButton, &QPushButton::clicked, this, &frmAnalyzers::assignQueued);
    connect(discardButton, &QPushButton::clicked, this, &frmAnalyzers::discardQueued);
    connect(refreshButton, &QPushButton::clicked, this, &frmAnalyzers::loadQueue);
    connect(queue, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The sample number is usually the invoice: offered, to be checked.
        if (row < 0 || !queue->item(row, 2)) return;
        // e.g. a sample text that invoiceNumber reads as 1234 fills in 1234; a result of 0 or less
        // clears the field.
        const long long inv = ResultPlacement::invoiceNumber(queue->item(row, 2)->text());
        assignInvoice->setText(inv > 0 ? QString::number(inv) : QString());
    });
    return page;
}

void frmAnalyzers::fillSampleFields() {
    sampleField->clear();
    // hl7 offers OBR-3, OBR-2 and SPM-2, any other protocol O-3 and O-4; clearing drops the
    // previous choice, so callers set the sample field only after the protocol.
    if (protocol->currentText() == QLatin1String("hl7"))
        sampleField->addItems(
            {QStringLiteral("OBR-3"), QStringLiteral("OBR-2"), QStringLiteral("SPM-2")});
    else
        sampleField->addItems({QStringLiteral("O-3"), QStringLiteral("O-4")});
}

void frmAnalyzers::loadInstruments() {
    try {
        // On a load error the table and the combo keep their previous contents.
        list_ = InstrumentStore(session_.db()).all();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    instruments->setRowCount(int(list_.size()));
    // The chosen instrument is remembered by name so the combo can return to it after it is
    // refilled.
    const QString chosen = mapInstrument->currentText();
    // Signals are blocked so that clearing and adding items does not run loadMap once per change;
    // loadMap runs once at the end instead.
    mapInstrument->blockSignals(true);
    mapInstrument->clear();
    for (int i = 0; i < list_.size(); ++i) {
        const Instrument& in = list_[i];
        // Line column: the serial port name for serial, host:port for tcp-client, otherwise "port
        // N", e.g. tcp-client with host h and port 5100 gives "h:5100".
        const QString line = in.transport == QLatin1String("serial") ? in.serialPort
                             : in.transport == QLatin1String("tcp-client")
                                 ? QStringLiteral("%1:%2").arg(in.host).arg(in.port)
                                 : QStringLiteral("port %1").arg(in.port);
        setRow(instruments, i,
               {in.name, Instrument::protocolName(in.protocol), line, in.workstation});
        // Each item stores the instrument id as data for chosenInstrumentId.
        mapInstrument->addItem(in.name, in.id);
    }
    // If the remembered name is gone, findText gives -1 and qMax selects the first item; with an
    // empty combo the index becomes -1 and chosenInstrumentId returns 0.
    mapInstrument->setCurrentIndex(qMax(0, mapInstrument->findText(chosen)));
    mapInstrument->blockSignals(false);
    loadMap();
}

void frmAnalyzers::showInstrument(int row) {
    // The row is -1 when the selection clears, and such rows are ignored, so the form keeps its
    // contents.
    if (row < 0 || row >= list_.size()) return;
    const Instrument& i = list_[row];
    editingId_ = i.id;
    name->setText(i.name);
    // The protocol is set before the sample field because changing it refills sampleField's
    // choices.
    protocol->setCurrentText(Instrument::protocolName(i.protocol));
    transport->setCurrentText(i.transport);
    host->setText(i.host);
    // A stored port below 1 is shown as 1, the spin box minimum.
    port->setValue(qMax(1, i.port));
    serialPort->setText(i.serialPort);
    baud->setValue(i.baud);
    parity->setCurrentText(i.parity);
    dataBits->setValue(i.dataBits);
    stopBits->setValue(i.stopBits);
    // A sample field name that is not among the current choices falls back to the first choice.
    sampleField->setCurrentIndex(qMax(0, sampleField->findText(i.sampleField)));
    sampleComponent->setValue(i.sampleComponent);
    codeComponent->setValue(i.codeComponent);
    workstation->setText(i.workstation);
}

void frmAnalyzers::saveInstrument() {
    Instrument i;
    i.id = editingId_;
    i.name = name->text().trimmed();
    i.protocol = protocol->currentText() == QLatin1String("hl7") ? Protocol::Hl7 : Protocol::Astm;
    i.transport = transport->currentText();
    i.host = host->text().trimmed();
    i.port = port->value();
    i.serialPort = serialPort->text().trimmed();
    i.baud = baud->value();
    i.parity = parity->currentText();
    i.dataBits = dataBits->value();
    i.stopBits = stopBits->value();
    i.sampleField = sampleField->currentText();
    i.sampleComponent = sampleComponent->value();
    i.codeComponent = codeComponent->value();
    i.workstation = workstation->text().trimmed();
    const SectionRight& r = session_.rights[SectAdministration];
    // A new record needs Save and an existing one Edit, e.g. a user with Edit only can change an
    // instrument but cannot add one.
    if (i.id == 0 ? !r.Save : !r.Edit) {
        Messages::exclamation(this, QStringLiteral("You do not have the right to do this."),
                              kTitle);
        return;
    }
    try {
        InstrumentStore store(session_.db());
        // A non-empty reason means the store refused the record, and then nothing is reloaded.
        const QString why = i.id == 0 ? store.add(i) : store.update(i);
        if (!why.isEmpty()) {
            Messages::exclamation(this, QStringLiteral("Record not saved: ") + why, kTitle);
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not saved: ") + e.message(), kTitle);
        return;
    }
    editingId_ = i.id;
    loadInstruments();
}

void frmAnalyzers::deleteInstrument() {
    // Nothing to delete until an instrument has been shown or saved.
    if (editingId_ == 0) return;
    if (!Messages::question(this,
                            QStringLiteral("Remove the instrument %1 and its code map? Its "
                                           "messages and results stay.")
                                .arg(name->text()),
                            kTitle))
        return;
    try {
        InstrumentStore(session_.db()).remove(editingId_);
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not deleted: ") + e.message(), kTitle);
        return;
    }
    // Clearing the id makes a following Save add a record rather than update one.
    editingId_ = 0;
    name->clear();
    loadInstruments();
}

long long frmAnalyzers::chosenInstrumentId() const {
    // Returns 0 when nothing is chosen, because currentData is then an invalid QVariant.
    return mapInstrument->currentData().toLongLong();
}

void frmAnalyzers::loadMap() {
    // Cleared first so that no instrument, or a failed load, leaves an empty table.
    map->setRowCount(0);
    if (chosenInstrumentId() == 0) return;
    QList<CodeMapping> rows;
    try {
        rows = InstrumentStore(session_.db()).map(chosenInstrumentId());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    map->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const CodeMapping& m = rows[i];
        setRow(map, i,
               {m.analyzerCode, m.code, QString::number(m.hsno), QString::number(m.dsno),
                m.factor ? QString::number(*m.factor, 'g', 12) : QString(), m.unit, m.words});
    }
}

void frmAnalyzers::importMap() {
    if (chosenInstrumentId() == 0) return;
    // The whole file is read as UTF-8 and passed to importMap, which reports the number of codes
    // taken through loaded.
    const QString path = chooseMapToImport();
    if (path.isEmpty()) return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Messages::exclamation(
            this, QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString()), kTitle);
        return;
    }
    int loaded = 0;
    try {
        const QString why =
            InstrumentStore(session_.db())
                .importMap(chosenInstrumentId(), QString::fromUtf8(f.readAll()), &loaded);
        if (!why.isEmpty()) {
            Messages::exclamation(this, QStringLiteral("Nothing was loaded: ") + why, kTitle);
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Nothing was loaded: ") + e.message(), kTitle);
        return;
    }
    // The map is reloaded before the count is reported, so the table already shows the imported
    // codes.
    loadMap();
    Messages::information(
        this,
        QStringLiteral("%1 codes loaded for %2.").arg(loaded).arg(mapInstrument->currentText()),
        kTitle);
}

void frmAnalyzers::exportMap() {
    if (chosenInstrumentId() == 0) return;
    const QString path = chooseMapExportFile();
    if (path.isEmpty()) return;
    QFile f(path);
    // The export text is fetched before the file is opened, so a database error leaves any
    // existing file untouched.
    try {
        const QString text = InstrumentStore(session_.db()).exportMap(chosenInstrumentId());
        // Opening truncates an existing file; a write that returns -1 is reported with the file's
        // error text.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0) {
            Messages::exclamation(
                this, QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString()),
                kTitle);
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
    }
}

void frmAnalyzers::loadQueue() {
    QList<QueuedResult> rows;
    try {
        rows = AnalyzerReview(session_.db()).queued();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    // One table row for each queued result; rows from an earlier load are dropped or overwritten.
    queue->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QueuedResult& q = rows[i];
        setRow(queue, i,
               {q.received.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), q.instrument,
                q.sampleNumber, q.analyzerCode, q.value, q.unit, q.reason});
        // The queue id is stored under Qt::UserRole in column 0 for chosenQueueId.
        queue->item(i, 0)->setData(Qt::UserRole, q.id);
    }
    // e.g. three queued results rename the tab "Unmatched Results (3)", and an empty queue
    // restores the plain title.
    tabs->setTabText(2, rows.isEmpty() ? QStringLiteral("Unmatched Results")
                                       : QStringLiteral("Unmatched Results (%1)").arg(rows.size()));
}

long long frmAnalyzers::chosenQueueId() const {
    const int row = queue->currentRow();
    // Returns 0 when no row is current or its first cell is missing.
    if (row < 0 || !queue->item(row, 0)) return 0;
    return queue->item(row, 0)->data(Qt::UserRole).toLongLong();
}

void frmAnalyzers::assignQueued() {
    const long long id = chosenQueueId();
    if (id == 0) {
        Messages::exclamation(this, QStringLiteral("Choose a result of the queue first."), kTitle);
        return;
    }
    bool ok = false;
    // toLongLong fails on empty or non-numeric text such as "12a"; such text, like a number of 0
    // or less, is refused below.
    const long long inv = assignInvoice->text().trimmed().toLongLong(&ok);
    if (!ok || inv <= 0 || assignCode->text().trimmed().isEmpty()) {
        Messages::exclamation(
            this, QStringLiteral("Enter the invoice number and the test code please."), kTitle);
        assignInvoice->setFocus();
        return;
    }
    ResultOrigin who;
    who.user = session_.currentUserName;
    who.workstation = session_.workstationName();
    try {
        // The target line is identified by invoice, test code, HSNO and DSNO, with HSNO and DSNO
        // starting at 1 in their spin boxes.
        const QString why = AnalyzerReview(session_.db())
                                .assign(id,
                                        {inv, assignCode->text().trimmed(), assignHsno->value(),
                                         assignDsno->value()},
                                        who);
        if (!why.isEmpty()) {
            Messages::exclamation(this, why, kTitle);
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not saved: ") + e.message(), kTitle);
        return;
    }
    // Only a successful assign reloads, so after a refusal the row and the typed target stay in
    // place.
    loadQueue();
}

void frmAnalyzers::discardQueued() {
    const long long id = chosenQueueId();
    if (id == 0) return;
    if (!Messages::question(this, QStringLiteral("Discard this result? It stays in the history."),
                            kTitle))
        return;
    try {
        const QString why =
            AnalyzerReview(session_.db()).discardQueued(id, session_.currentUserName);
        if (!why.isEmpty()) Messages::exclamation(this, why, kTitle);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    // The queue is reloaded after success or a returned reason, but not after a DbError.
    loadQueue();
}
