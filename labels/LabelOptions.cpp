// The options window's "Labels" tab, made in code so the window's own tabs stay as they are.

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "admin/PrinterQueue.h"
#include "core/Session.h"
#include "db/Database.h"
#include "labels/LabelPrinting.h"
#include "labels/TubeLabels.h"
#include "ui/Messages.h"

namespace labels {

namespace {

// Used both as the tab's caption and as the title of its error messages.
const QString kTitle = QStringLiteral("Labels");

/// The tab's controls and what they store.
class LabelsTab : public QWidget {
  public:
    // Controls are built and connected first, and load runs last. load only sets the current
    // items, which never emits activated, so opening the tab writes nothing back.
    LabelsTab(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
        setObjectName(QStringLiteral("TabLabels"));
        auto* form = new QFormLayout;
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        size_ = new QComboBox(this);
        size_->setObjectName(QStringLiteral("ComboLabelSize"));
        // Each item carries its LabelSize as an int, which load finds again with findData.
        for (const LabelSizeInfo& s : labelSizes())
            size_->addItem(sizeCaption(s.size), static_cast<int>(s.size));
        form->addRow(QStringLiteral("Label Size:"), size_);
        printer_ = new QComboBox(this);
        printer_->setObjectName(QStringLiteral("ComboLabelPrinter"));
        printer_->setMinimumContentsLength(24);
        form->addRow(QStringLiteral("Label Printer:"), printer_);

        // Starts with no rows; load fills one row per stored specimen.
        grid_ = new QTableWidget(0, 2, this);
        grid_->setObjectName(QStringLiteral("GridLabelCopies"));
        grid_->setHorizontalHeaderLabels({QStringLiteral("Specimen"), QStringLiteral("Copies")});
        grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        grid_->verticalHeader()->hide();
        add_ = new QPushButton(QStringLiteral("Add Specimen"), this);
        add_->setObjectName(QStringLiteral("CommandAddSpecimen"));
        remove_ = new QPushButton(QStringLiteral("Remove Specimen"), this);
        remove_->setObjectName(QStringLiteral("CommandRemoveSpecimen"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(add_);
        buttons->addWidget(remove_);
        buttons->addStretch();

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(new QLabel(
            QStringLiteral("Labels of each specimen (a specimen not listed gets one; 0 prints "
                           "none):"),
            this));
        layout->addWidget(grid_, 1);
        layout->addLayout(buttons);

        // activated fires only on a user's choice, so only real changes are stored.
        connect(size_, &QComboBox::activated, this, [this] { storeSize(); });
        connect(printer_, &QComboBox::activated, this, [this] { storePrinter(); });
        // Any edit of a specimen name saves the whole grid again through storeGrid.
        connect(grid_, &QTableWidget::cellChanged, this, [this] { storeGrid(); });
        connect(add_, &QPushButton::clicked, this, [this] {
            // A new row has an empty name and 1 copy. storeGrid skips blank names, so the row is
            // not saved until it gets a name.
            addRow(QString(), 1);
            grid_->setCurrentCell(grid_->rowCount() - 1, 0);
            grid_->editItem(grid_->item(grid_->rowCount() - 1, 0));
        });
        connect(remove_, &QPushButton::clicked, this, [this] {
            const int row = grid_->currentRow();
            // currentRow is -1 when no row is current, and then nothing is removed.
            if (row < 0) return;
            grid_->removeRow(row);
            storeGrid();
        });
        load();
    }

    /// Reads every value again (the printers of this workstation may have changed).
    void load() {
        // Size, grid and both buttons need both the Edit and the Save right of SectGeneral. The
        // printer list is not among them.
        const bool canChange =
            session_.rights[SectGeneral].Edit && session_.rights[SectGeneral].Save;
        try {
            LabelSettings settings(session_.db());
            size_->setCurrentIndex(size_->findData(static_cast<int>(settings.size())));
            printer_->clear();
            // The empty data of "(none)" is what storePrinter passes on, and setLabelPrinter takes
            // it as removing the workstation's label printer.
            printer_->addItem(QStringLiteral("(none)"), QString());
            for (const QueuedPrinter& p :
                 PrinterQueue(session_.db(), session_.workstationName()).printers())
                printer_->addItem(p.name, p.name);
            const int at = printer_->findData(settings.labelPrinter(session_.workstationName()));
            // findData gives -1 when the stored printer is not listed, and the max turns that into
            // item 0, "(none)".
            printer_->setCurrentIndex(std::max(at, 0));
            // Without the blocker, refilling the rows would fire cellChanged and save a
            // half-filled grid over the stored copies.
            const QSignalBlocker quiet(grid_);
            grid_->setRowCount(0);
            for (const SpecimenCopies& c : settings.copies()) addRow(c.specimen, c.copies);
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), kTitle);
        }
        // Runs after a failed read too, so the enabled state always follows the rights.
        for (QWidget* w : std::initializer_list<QWidget*>{size_, grid_, add_, remove_})
            w->setEnabled(canChange);
    }

  private:
    void addRow(const QString& specimen, int copies) {
        // Blocked so that adding a row does not save the grid. Rows added by Add are saved later,
        // when the name is edited.
        const QSignalBlocker quiet(grid_);
        const int row = grid_->rowCount();
        grid_->insertRow(row);
        grid_->setItem(row, 0, new QTableWidgetItem(specimen));
        auto* spin = new QSpinBox(grid_);
        spin->setRange(0, LabelSettings::kMaxCopies);
        // QSpinBox clamps the value to 0..kMaxCopies. It is set before the connection below, so
        // showing the stored value does not save anything.
        spin->setValue(copies);
        grid_->setCellWidget(row, 1, spin);
        connect(spin, &QSpinBox::valueChanged, this, [this] { storeGrid(); });
    }

    QList<SpecimenCopies> rows() const {
        QList<SpecimenCopies> out;
        for (int r = 0; r < grid_->rowCount(); ++r) {
            const QTableWidgetItem* name = grid_->item(r, 0);
            const auto* spin = qobject_cast<const QSpinBox*>(grid_->cellWidget(r, 1));
            // A row without a name item reads as empty and is skipped on save; a row without a
            // spin box reads as 1 copy.
            out << SpecimenCopies{name ? name->text() : QString(), spin ? spin->value() : 1};
        }
        return out;
    }

    void storeSize() {
        try {
            LabelSettings(session_.db())
                .setSize(static_cast<LabelSize>(size_->currentData().toInt()));
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), kTitle);
        }
    }

    void storePrinter() {
        try {
            if (!LabelSettings(session_.db())
                     .setLabelPrinter(session_.workstationName(),
                                      printer_->currentData().toString())) {
                Messages::critical(this,
                                   QStringLiteral("This printer is no longer in the queue of "
                                                  "this workstation."),
                                   kTitle);
                // Reloads the list so the combo shows the printers the queue still has and the
                // printer actually stored.
                load();
            }
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), kTitle);
        }
    }

    void storeGrid() {
        // Row i here is grid row i, so the bad index from saveCopies can select the cell directly.
        const QList<SpecimenCopies> all = rows();
        int bad = -1;
        try {
            const LabelSettings::GridProblem problem =
                LabelSettings(session_.db()).saveCopies(all, &bad);
            if (problem == LabelSettings::GridProblem::None) return;
            // saveCopies returns before changing the table, so the stored copies stay as they
            // were. The grid keeps the rejected text until it is corrected.
            Messages::critical(this, LabelSettings::problemText(problem, all[bad]), kTitle);
            grid_->setCurrentCell(bad, 0);
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), kTitle);
        }
    }

    Session& session_;
    QComboBox* size_;
    QComboBox* printer_;
    QTableWidget* grid_;
    QPushButton* add_;
    QPushButton* remove_;
};

}  // namespace

QWidget* addLabelsTab(QTabWidget* tabs, Session& session) {
    auto* tab = new LabelsTab(session, tabs);
    tabs->addTab(tab, kTitle);
    // Reloads every time the Labels tab becomes current. With the tab as the connection's context,
    // the connection ends when the tab is destroyed.
    QObject::connect(tabs, &QTabWidget::currentChanged, tab, [tabs, tab](int index) {
        if (tabs->widget(index) == tab) tab->load();
    });
    return tab;
}

}  // namespace labels
