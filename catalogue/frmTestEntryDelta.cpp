// Delta check limits of the parameter chosen in the parameter grid: how far a result may move
// from the patient's previous one within the look-back before the laboratory is asked.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "catalogue/TestEntrySupport.h"
#include "catalogue/frmTestEntry.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "history/DeltaCheck.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui_frmTestEntry.h"

using namespace testentry;

namespace {

const QString kTitle = QStringLiteral("Delta Check");

// Shortest C-locale digits that read back to the same double: 2.5 shows as "2.5", and no limit
// shows as an empty box.
QString shown(const std::optional<double>& v) {
    return v ? QLocale::c().toString(*v, 'g', QLocale::FloatingPointShortest) : QString();
}

// A box's number: empty is none; false when the text is not a number.
bool typed(const QLineEdit* box, std::optional<double>& out) {
    // The text is parsed in the C locale to match shown(). Infinite or NaN values are refused, and
    // out is reset first so a refused box leaves no old value behind.
    const QString t = box->text().trimmed();
    out.reset();
    if (t.isEmpty()) return true;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

// Builds the delta caption and three boxes as one row of the first tab. Each box is read-only
// unless the test management rights grant both Edit and Save, and Enter in any box stores all
// three.
void frmTestEntry::setupDeltaBoxes() {
    deltaCaption_ = new QLabel(ui->tab0);
    deltaCaption_->setObjectName(QStringLiteral("LbDelta"));
    deltaCaption_->setText(QStringLiteral("Delta check:"));
    deltaAbs_ = new QLineEdit(ui->tab0);
    deltaPct_ = new QLineEdit(ui->tab0);
    deltaDays_ = new QLineEdit(ui->tab0);
    const struct {
        QLineEdit* box;
        const char* name;
        const char* caption;
    } boxes[] = {{deltaAbs_, "TxtDeltaAbs", "Change more than:"},
                 {deltaPct_, "TxtDeltaPct", "or per cent:"},
                 {deltaDays_, "TxtDeltaDays", "within days:"}};
    // Below the ranges, so every control above keeps its place.
    auto* row = new QHBoxLayout;
    row->addWidget(deltaCaption_);
    const SectionRight& r = session_.rights[SectTestManagement];
    for (const auto& b : boxes) {
        b.box->setObjectName(QLatin1String(b.name));
        b.box->setMaximumWidth(90);
        b.box->setReadOnly(!(r.Edit && r.Save));
        row->addWidget(new QLabel(QLatin1String(b.caption), ui->tab0));
        row->addWidget(b.box);
        connect(b.box, &QLineEdit::returnPressed, this, [this] { storeDelta(); });
    }
    deltaDays_->setToolTip(QStringLiteral("Empty: no delta check for this parameter"));
    row->addStretch();
    ui->vboxlayout_13->addLayout(row);
}

// Shows the limit of the parameter named by rangeCode_, rangeHsno_ and rangeDsno_, which
// LoadRanges sets first. With rangeDsno_ 0 or an ignored read error, the boxes show a default
// DeltaLimit; before setupDeltaBoxes it does nothing.
void frmTestEntry::LoadDelta() {
    if (!deltaAbs_) return;
    DeltaLimit l;
    if (rangeDsno_ > 0)
        ignoringErrors(
            [&] { l = DeltaCheck(session_.db()).limit(rangeCode_, rangeHsno_, rangeDsno_); });
    deltaAbs_->setText(shown(l.absolute));
    deltaPct_->setText(shown(l.percent));
    deltaDays_->setText(l.lookBackDays ? QString::number(*l.lookBackDays) : QString());
    // Clearing the modified flags makes storeDelta treat what was just shown as unchanged, so
    // showing a parameter never writes it back.
    for (QLineEdit* box : {deltaAbs_, deltaPct_, deltaDays_}) {
        box->setModified(false);
        box->setEnabled(rangeDsno_ > 0);
    }
}

// Returns false after a message, with focus on the box to correct. Having nothing to store (no
// boxes, no stored parameter, read-only or unedited boxes) counts as success.
bool frmTestEntry::storeDelta() {
    if (!deltaAbs_ || rangeDsno_ <= 0 || deltaAbs_->isReadOnly()) return true;
    if (!deltaAbs_->isModified() && !deltaPct_->isModified() && !deltaDays_->isModified())
        return true;
    DeltaLimit l;
    std::optional<double> days;
    const struct {
        QLineEdit* box;
        std::optional<double>& value;
        const char* caption;
    } boxes[] = {{deltaAbs_, l.absolute, "the change"},
                 {deltaPct_, l.percent, "the per cent"},
                 {deltaDays_, days, "the days"}};
    for (const auto& b : boxes) {
        if (!typed(b.box, b.value)) {
            Messages::exclamation(
                this, QStringLiteral("Enter a number as %1.").arg(QLatin1String(b.caption)),
                kTitle);
            b.box->setFocus();
            return false;
        }
    }
    if (days) {
        // Days are read as a double, so 7.5 fails here (floor gives 7) rather than as not a
        // number. The cap of 36500 also keeps the int cast in range.
        if (*days != std::floor(*days) || *days > 36500) {
            Messages::exclamation(this, QStringLiteral("Enter whole days, at most 36500."), kTitle);
            deltaDays_->setFocus();
            return false;
        }
        l.lookBackDays = static_cast<int>(*days);
    }
    // Days go with an amount or a per cent. 30 days alone asks for the change, 5 alone asks for
    // the days, and all three empty passes, saving no check.
    if (l.lookBackDays.has_value() != (l.absolute || l.percent)) {
        Messages::exclamation(this,
                              l.lookBackDays
                                  ? QStringLiteral("Enter the change that is checked: an amount, "
                                                   "a per cent or both.")
                                  : QStringLiteral("Enter the days within which a previous "
                                                   "result is compared."),
                              kTitle);
        (l.lookBackDays ? deltaAbs_ : deltaDays_)->setFocus();
        return false;
    }
    // A refusal comes back as text and a database failure as DbError. Either way the modified
    // flags stay set, so the next call tries again.
    QString problem;
    try {
        problem = DeltaCheck(session_.db()).saveLimit(rangeCode_, rangeHsno_, rangeDsno_, l);
    } catch (const DbError& e) {
        reportSaveError(kTitle, e.message());
        return false;
    }
    if (!problem.isEmpty()) {
        Messages::critical(this, problem, kTitle);
        return false;
    }
    for (QLineEdit* box : {deltaAbs_, deltaPct_, deltaDays_}) box->setModified(false);
    return true;
}
