/*
 * Keeps the reception draft's number, token, mode and staged tests in step with InvoiceStore. Each
 * edit goes to the store first, and refresh then reads the staged tests back and recomputes the
 * totals with the store's own totalsOf. startNew or open has to run before staging, because both
 * set the invoice number that stage passes to the store.
 */
#include "ReceptionDraft.h"

void ReceptionDraft::startNew(const QDate& today) {
    mode_ = Mode::New;
    today_ = today;
    invoiceDate_ = {};
    tests_.clear();
    totals_ = {};
    invNo_ = store_.nextInvoiceNumber();
    // This is the number taken as the last existing invoice. Stepping forward stops at it, and
    // testsLocked treats only numbers up to it as older invoices.
    lastInvNo_ = invNo_ - 1;
    token_ = store_.nextToken(today);
    store_.clearStaging(invNo_);
}

std::optional<LoadedInvoice> ReceptionDraft::open(long long invNo, const QDate& today) {
    invNo_ = invNo;
    today_ = today;
    std::optional<LoadedInvoice> inv = store_.loadInvoice(invNo);
    if (inv) {
        mode_ = Mode::Correcting;
        token_ = inv->token;
        invoiceDate_ = inv->dat;
    }
    refresh();
    return inv;
}

void ReceptionDraft::stage(const QString& code, const StagedValues& values) {
    store_.addTest(code, invNo_, values);
    refresh();
}

bool ReceptionDraft::applyDiscount(const QString& code, double disc) {
    const bool staged = store_.applyDiscount(code, disc);
    if (staged) refresh();
    return staged;
}

bool ReceptionDraft::remove(const QString& code) {
    if (testsLocked()) return false;
    store_.removeTest(code);
    refresh();
    return true;
}

SaveResult ReceptionDraft::save(InvoiceInput visit) {
    visit.token = token_;
    visit.today = today_;
    const SaveResult r = store_.save(visit, correcting(), invNo_);
    if (r.refused == SaveRefusal::None) {
        invNo_ = r.invNo;
        token_ = r.token;
    }
    return r;
}

void ReceptionDraft::refresh() {
    tests_ = store_.stagedTests();
    totals_ = InvoiceStore::totalsOf(tests_);
}

bool ReceptionDraft::testsLocked() const {
    return correcting() && invNo_ <= lastInvNo_ && InvoiceStore::earlierDay(invoiceDate_, today_);
}

const StagedTest* ReceptionDraft::test(const QString& code) const {
    for (const StagedTest& t : tests_)
        if (t.code.compare(code, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}
