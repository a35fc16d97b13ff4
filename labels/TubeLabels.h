#pragma once

// Barcode labels for the tubes of an invoice: one label per specimen, in the copies the lab
// sets per specimen, laid out by the report engine at the chosen label size.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "reports/engine/RecordSet.h"

class Database;

namespace labels {

/// The label sizes offered, in millimetres (width x height).
enum class LabelSize { W50H25, W38H25, W57H32 };

struct LabelSizeInfo {
    LabelSize size;
    int widthMm;
    int heightMm;
    const char* layout;  // the layout printed at this size
};

/// Every size offered; the first is the default.
const QList<LabelSizeInfo>& labelSizes();
const LabelSizeInfo& sizeInfo(LabelSize size);
/// "50 x 25 mm".
QString sizeCaption(LabelSize size);

/// Copies of a specimen's label.
struct SpecimenCopies {
    QString specimen;
    int copies = 1;
};

/// The label options: size (for every workstation), copies per specimen, and each
/// workstation's label printer. A lab that sets nothing prints no label on its own.
class LabelSettings {
  public:
    /// Settings row holding the label size ("50x25"); a missing row is the default size.
    static constexpr int kSizeRow = 27;
    static constexpr int kMaxCopies = 20;

    explicit LabelSettings(Database& db) : db_(db) {}

    LabelSize size();
    void setSize(LabelSize size);

    /// The grid, by specimen name.
    QList<SpecimenCopies> copies();
    enum class GridProblem { None, NameTooLong, Duplicate, Copies };
    /// Replaces the grid in one transaction. Rows with a blank name are left out (not filled in
    /// yet); the first bad row (its index in `rows`) is reported and nothing is written.
    GridProblem saveCopies(const QList<SpecimenCopies>& rows, int* badRow = nullptr);
    /// The message for a refused grid.
    static QString problemText(GridProblem problem, const SpecimenCopies& row);

    /// The workstation's label printer while it is still one of its queued printers; empty when
    /// none is set.
    QString labelPrinter(const QString& workstation);
    /// Sets the label printer (empty: none). A name that is not queued for the workstation is
    /// refused (false) and nothing changes.
    bool setLabelPrinter(const QString& workstation, const QString& printer);

  private:
    Database& db_;
};

/// One specimen of an invoice and the codes of its tests, in the order they were ordered.
struct SpecimenLabel {
    QString specimen;
    QStringList tests;
    int copies = 1;
};

/// What the labels of one invoice print.
struct LabelInvoice {
    long long invNo = 0;
    QString name;
    QString sexAge;  // "M/34"
    QVariant date;   // the invoice's date
    bool cancelled = false;
    QList<SpecimenLabel> specimens;

    int labelCount() const;
};

/// The invoice's specimens (case-blind, blanks as one unnamed specimen) with their tests and
/// copies; nullopt when there is no such invoice.
std::optional<LabelInvoice> readLabelInvoice(Database& db, long long invNo);

/// One row per label (copies repeated): InvNo, Name, SexAge, Specimen, Dat, Tests.
report::RecordSet labelRows(const LabelInvoice& invoice);

enum class LabelStatus { Ready, NoInvoice, Cancelled, NoLabels };

/// The rows and layout name for invoice `invNo` at the stored size.
struct PreparedLabels {
    LabelStatus status = LabelStatus::NoInvoice;
    QString layout;
    report::RecordSet rows;
};
PreparedLabels prepareLabels(Database& db, long long invNo);

/// Why an invoice prints no label, in the user's words.
QString labelStatusText(LabelStatus status, long long invNo);

}  // namespace labels
