#pragma once

#include <QDate>
#include <QList>
#include <optional>

#include "reception/InvoiceStore.h"

/// What the reception window edits, held without widgets: the invoice number and token on
/// screen, whether the visit is new or a correction, the staged tests and their totals. The
/// window shows these figures and never reads them back from its labels or grid; the totals
/// are the store's own computation, the one the saved invoice gets.
class ReceptionDraft {
  public:
    enum class Mode { New, Correcting };

    explicit ReceptionDraft(InvoiceStore& store) : store_(store) {}

    /// A new visit on `today`: proposes the next invoice number and the day's token and
    /// empties this workstation's staging. The number proposed is a preview; saving takes the
    /// final one. DbError leaves the draft without tests, in New mode.
    void startNew(const QDate& today);
    /// Reopens invoice `invNo` for correction. When it does not exist the draft shows the
    /// number and keeps its staged tests and mode.
    std::optional<LoadedInvoice> open(long long invNo, const QDate& today);
    /// Shows `invNo` without loading it yet (the number box, previous and next).
    void show(long long invNo) { invNo_ = invNo; }

    void stage(const QString& code, const StagedValues& values);
    /// The discount of a staged test; false when the test is not staged.
    bool applyDiscount(const QString& code, double disc);
    /// Removes a staged test; false while the invoice is an earlier day's (see testsLocked).
    bool remove(const QString& code);
    /// Saves the visit with the draft's number, token and mode. On success the draft shows
    /// the number and token the invoice got.
    SaveResult save(InvoiceInput visit);
    /// Reads the staged tests and their totals again.
    void refresh();

    long long invNo() const { return invNo_; }
    long long token() const { return token_; }
    Mode mode() const { return mode_; }
    bool correcting() const { return mode_ == Mode::Correcting; }
    /// The last invoice number when the draft was started (the next-step limit).
    long long lastInvNo() const { return lastInvNo_; }
    /// A correction of an invoice from another day that existed when the draft started: its
    /// tests may be changed but not removed.
    bool testsLocked() const;

    const QList<StagedTest>& tests() const { return tests_; }
    /// The staged test with this code (case-blind), if any.
    const StagedTest* test(const QString& code) const;
    const StagedTotals& totals() const { return totals_; }

  private:
    InvoiceStore& store_;
    long long invNo_ = 0;
    long long token_ = 0;
    long long lastInvNo_ = 0;
    Mode mode_ = Mode::New;
    QDate today_;
    QDate invoiceDate_;
    QList<StagedTest> tests_;
    StagedTotals totals_;
};
