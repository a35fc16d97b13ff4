#pragma once

#include <QList>
#include <QWidget>

#include "calls/CriticalCalls.h"

class FlexGrid;
class QLabel;
class QPushButton;
class Session;

/// The open critical-value calls, for the laboratory window's worklist column: the calls
/// waiting, "Record Call..." for the chosen one, and a click that shows its invoice.
class OpenCallsPanel : public QWidget {
    Q_OBJECT
  public:
    /// Empty until the first reload, which the owner runs with its worklists.
    explicit OpenCallsPanel(Session& session, QWidget* parent = nullptr);

    /// Reads the open calls again; a failed read keeps what was shown.
    void reload();
    const QList<OpenCall>& calls() const { return calls_; }
    /// Opens the call dialog for the chosen row (none when no row is chosen).
    void recordChosen();

  Q_SIGNALS:
    /// A call's row was clicked: the window shows its invoice.
    void invoiceChosen(long long invNo);

  private:
    Session& session_;
    QLabel* caption_;
    FlexGrid* grid_;
    QPushButton* record_;
    QList<OpenCall> calls_;
};
