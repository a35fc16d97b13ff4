#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class Database;

/// Verification of an invoice's results by one or two people before release. How many is set
/// per test (TMain.Verifiers, 0 to 2); an invoice needs the most any of its tests asks for. A lab
/// whose tests all ask for none works as before: its finalised invoices count as released.
///
/// States: entered (finalised, fewer verifications than needed), verified (all of them), and
/// released (a card printed once verified). A result changed after verification drops the
/// verifications (AuditTrail::resultStored), so the invoice is entered again.
class Verification {
  public:
    enum class State { Pending, Entered, Verified, Released };

    struct Status {
        State state = State::Pending;
        /// Verifications the invoice's tests need (0 to 2).
        int required = 0;
        /// Who verified since the last change, in order.
        QStringList verifiers;
        /// When the last of them verified.
        QDateTime verifiedAt;
        bool used() const { return required > 0; }
    };

    enum class Outcome {
        Verified,
        /// This person already verified the invoice since its last change.
        AlreadyVerified,
        /// The invoice has all the verifications it needs.
        Complete,
        /// The person entered results of it and would be its only verifier.
        OwnResults,
        /// None of the invoice's tests asks for verification.
        NotRequired,
        /// The invoice is not finalised yet.
        NotEntered,
        Cancelled,
        Missing,
    };

    explicit Verification(Database& db) : db_(db) {}

    /// "Print Unverified Result Cards" (settings row 21, Valu1; "0" is off, anything else or no
    /// row is on, as before verification existed).
    bool unverifiedCardsAllowed();
    void setUnverifiedCardsAllowed(bool allowed);

    /// How many people verify a catalogue test's results (0 to 2; 0 for an unknown test).
    int testVerifiers(const QString& code);
    /// Sets it, clamped to 0 to 2.
    void setTestVerifiers(const QString& code, int verifiers);

    Status status(long long invNo);

    /// Adds `user`'s verification in one write transaction under the history's lock, so two
    /// workstations verifying at once each count once and none is lost. Writes a "verified"
    /// history row.
    Outcome verify(long long invNo, const QString& user, const QString& workstation);

    /// The message the laboratory window shows for a refusal; empty for Verified.
    static QString refusalText(Outcome outcome);

  private:
    Database& db_;
};
