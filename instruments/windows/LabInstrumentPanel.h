#pragma once

#include <QGroupBox>

class QPushButton;
class QTableWidget;
class Session;
class frmLabMain;

/// Below the laboratory window's invoice: the values instruments gave its lines, which of the
/// lines' results came from an instrument and which a person typed, and Accept / Discard for a
/// value waiting beside a typed or released result. Hidden for an invoice no instrument sent
/// anything for, so a lab without instruments sees the window as it was.
class LabInstrumentPanel : public QGroupBox {
    Q_OBJECT
  public:
    LabInstrumentPanel(Session& session, frmLabMain& lab);

    /// Adds the panel to `lab` and keeps it following the invoice on show.
    static LabInstrumentPanel* attach(Session& session, frmLabMain& lab);

    void showInvoice(long long invNo);
    void acceptChosen();
    void discardChosen();

    QTableWidget* values = nullptr;
    QPushButton *acceptButton = nullptr, *discardButton = nullptr;

  private:
    long long chosenValue() const;

    Session& session_;
    frmLabMain& lab_;
    long long invNo_ = 0;
};
