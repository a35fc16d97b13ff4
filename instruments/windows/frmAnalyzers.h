#pragma once

#include <QWidget>
#include <functional>

#include "instruments/InstrumentStore.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class Session;

/// "Analyzers": the instruments of the laboratory with their settings, each one's code map
/// (imported from and exported to CSV) and the unmatched queue, whose results a person assigns
/// to a line or discards. Rights are those of the administration section: View opens it, Save
/// adds instruments, loads maps and assigns, Edit changes settings, Delete removes and discards.
class frmAnalyzers : public QWidget {
    Q_OBJECT
  public:
    explicit frmAnalyzers(Session& session, QWidget* parent = nullptr);

    /// Where the CSV file dialogs would answer; tests set them.
    std::function<QString()> chooseMapToImport, chooseMapExportFile;

    QTabWidget* tabs = nullptr;
    // Instruments
    QTableWidget* instruments = nullptr;
    QLineEdit *name = nullptr, *host = nullptr, *serialPort = nullptr, *workstation = nullptr;
    QComboBox *protocol = nullptr, *transport = nullptr, *parity = nullptr, *sampleField = nullptr;
    QSpinBox *port = nullptr, *baud = nullptr, *dataBits = nullptr, *stopBits = nullptr,
             *sampleComponent = nullptr, *codeComponent = nullptr;
    QPushButton *newButton = nullptr, *saveButton = nullptr, *deleteButton = nullptr;
    // Code map
    QComboBox* mapInstrument = nullptr;
    QTableWidget* map = nullptr;
    QPushButton *importButton = nullptr, *exportButton = nullptr;
    // Unmatched queue
    QTableWidget* queue = nullptr;
    QLineEdit *assignInvoice = nullptr, *assignCode = nullptr;
    QSpinBox *assignHsno = nullptr, *assignDsno = nullptr;
    QPushButton *assignButton = nullptr, *discardButton = nullptr, *refreshButton = nullptr;

    void loadInstruments();
    void loadMap();
    void loadQueue();
    void saveInstrument();
    void deleteInstrument();
    void importMap();
    void exportMap();
    void assignQueued();
    void discardQueued();

  private:
    QWidget* buildInstrumentsTab();
    QWidget* buildMapTab();
    QWidget* buildQueueTab();
    void showInstrument(int row);
    void fillSampleFields();
    long long chosenInstrumentId() const;
    long long chosenQueueId() const;

    Session& session_;
    QList<analyzers::Instrument> list_;
    long long editingId_ = 0;
};
