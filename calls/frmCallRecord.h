#pragma once

#include <QDialog>
#include <functional>

#include "calls/CriticalCalls.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Session;

/// "Critical Value Call": records whom a critical result was telephoned to, or closes a call
/// whose result was corrected to a value that is not critical. Shown without blocking; emits
/// `accepted` once the call is stored.
class frmCallRecord : public QDialog {
    Q_OBJECT
  public:
    frmCallRecord(Session& session, const OpenCall& call, QWidget* parent = nullptr);

    /// "now" for tests.
    void setClock(std::function<QDateTime()> clock);

  private:
    void onSave();
    void onCloseWithoutCall();
    /// Shows the store's answer; true when the call was stored.
    bool answered(CriticalCalls::Outcome outcome, const CriticalCalls& calls);

    Session& session_;
    OpenCall call_;
    std::function<QDateTime()> clock_;
    QLineEdit* name_;
    QLineEdit* role_;
    QLineEdit* phone_;
    QDateTimeEdit* calledAt_;
    QRadioButton* readBackYes_;
    QRadioButton* readBackNo_;
    QLineEdit* comment_;
    QPushButton* save_;
    QPushButton* noCall_;
};
