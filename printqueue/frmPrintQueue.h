#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "printqueue/PrintQueueStore.h"

class FlexGrid;
class QLabel;
class QPushButton;
class QTimer;
class Session;
class WindowRegistry;

/// "Print Queue": the result cards due (finalised and not printed since, or amended since
/// their last print) with the time each has waited, following the worklist counter; prints the
/// chosen card or all of them to the default printer, each recorded as printed.
class frmPrintQueue : public QWidget {
    Q_OBJECT
  public:
    /// `history` answers when cards were printed and changed; `registry` opens the test report
    /// window from "Show Card" (may be null).
    frmPrintQueue(Session& session, std::unique_ptr<CardHistory> history,
                  WindowRegistry* registry = nullptr, QWidget* parent = nullptr);
    ~frmPrintQueue() override;

    /// Reloads the list when the worklist counter or the history moved since it was loaded.
    void Timer1Tick();
    const QList<DueCard>& cards() const { return cards_; }
    QTimer* timer() const { return timer_; }
    /// "now" for tests (the time waited, the print's time).
    void setClock(std::function<QDateTime()> clock);

  private:
    void reload();
    void printCards(const QList<DueCard>& cards);
    void onPrint();
    void onPrintAll();
    void onShowCard();
    const DueCard* chosen() const;
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    Session& session_;
    std::unique_ptr<CardHistory> history_;
    PrintQueueStore store_;
    WindowRegistry* registry_;
    std::function<QDateTime()> clock_;
    QLabel* count_;
    FlexGrid* grid_;
    QPushButton* print_;
    QPushButton* printAll_;
    QPushButton* show_;
    QTimer* timer_;
    QList<DueCard> cards_;
    /// The worklist counter and the history's mark the list was loaded at.
    std::optional<QString> loadedState_;
};

/// The time a card has waited as the queue shows it: "45 min", "3 h 05 min", "2 d 4 h".
QString waitedText(const QDateTime& since, const QDateTime& now);
