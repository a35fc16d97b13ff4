#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "dayview/DayViewStore.h"

class QTimer;
class Session;
class WindowRegistry;

namespace Ui {
class frmAd;
}

/// The administration view: one day's invoices with their money and totals, the day's pending
/// and entered invoices, a clock, and buttons to the reception, laboratory and account windows.
class frmAd : public QWidget {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;

    /// `registry` opens the other windows; may be null. `clock` gives "now" (tests move the
    /// day with it); the system clock when empty.
    explicit frmAd(Session& session, WindowRegistry* registry = nullptr, Clock clock = {},
                   QWidget* parent = nullptr);
    ~frmAd() override;

    /// Loads the three grids and the totals for the date in Dt1 (nothing without the view right).
    void ShowDay();
    /// Every second: the clock; follows the calendar day when Dt1 showed today; reloads when the
    /// worklist counter moved since the grids were loaded.
    void Timer1Tick();

    QTimer* timer() const { return Timer1; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void loadDay(std::optional<long long> counter);
    void setClock();
    void alignTotals();
    void showWindow(const QString& name);
    void closeWindow();

    Session& session_;
    WindowRegistry* registry_;
    Clock clock_;
    DayViewStore store_;
    std::unique_ptr<Ui::frmAd> ui;
    QTimer* Timer1;

    /// The calendar day at the last tick, to notice midnight.
    QDate clockDay_;
    /// The worklist counter the grids were loaded at; none before a successful load.
    std::optional<long long> loadedCounter_;
};
