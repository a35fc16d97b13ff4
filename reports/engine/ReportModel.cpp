/*
 * Implements the report model's parsing and lookups. Font text is read from its end backwards:
 * styles first, then an optional size, with the rest as family. Barcode detection reads only the
 * font family. A section's role comes from the number after "section". Sections and controls are
 * found by case-blind name, and the const overloads reuse the non-const searches.
 */
#include "ReportModel.h"

#include <QStringList>

namespace report {

FontSpec FontSpec::parse(const QString& text) {
    FontSpec f;
    // simplified() collapses runs of whitespace and tabs, so "Arial   Narrow" splits like "Arial
    // Narrow"; empty text keeps the default Arial 8.25.
    QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return f;
    // Styles come last, the size before them; a family may itself end in a number
    // ("Bar-Code 39 15.75").
    while (!words.isEmpty()) {
        const QString w = words.last().toLower();
        if (w == QLatin1String("bold")) {
            f.bold = true;
        } else if (w == QLatin1String("italic")) {
            f.italic = true;
        } else if (w == QLatin1String("underline")) {
            f.underline = true;
        } else {
            break;
        }
        words.removeLast();
    }
    bool ok = false;
    const double size = words.isEmpty() ? 0 : words.last().toDouble(&ok);
    // "Code 128" alone is the barcode's family, not a family "Code" of 128 points.
    if (ok && words.size() == 2 &&
        words.join(QLatin1Char(' ')).compare(QLatin1String("Code 128"), Qt::CaseInsensitive) == 0)
        ok = false;
    // A size is taken only when a family word remains: "Bar-Code 39 15.75 bold" gives family
    // "Bar-Code 39" at 15.75, while a lone "12" becomes a family named "12" at the default size.
    if (ok && words.size() > 1) {
        f.size = size;
        words.removeLast();
    }
    f.family = words.join(QLatin1Char(' '));
    return f;
}

QString FontSpec::toString() const {
    // The size is always written, even when it is the default; styles follow in a fixed order,
    // which parse accepts in any order.
    QString s = family + QLatin1Char(' ') + QString::number(size);
    if (bold) s += QStringLiteral(" bold");
    if (italic) s += QStringLiteral(" italic");
    if (underline) s += QStringLiteral(" underline");
    return s;
}

bool Control::isBarcode() const {
    // Labels print as barcodes in either barcode family; text boxes only in Code 128.
    if (kind == ControlKind::Label)
        return font.family.compare(QLatin1String("Bar-Code 39"), Qt::CaseInsensitive) == 0 ||
               isCode128();
    return kind == ControlKind::TextBox && isCode128();
}

bool Control::isCode128() const {
    return font.family.compare(QLatin1String("Code 128"), Qt::CaseInsensitive) == 0;
}

SectionRole roleOfSectionName(const QString& name) {
    // Indexed by the number after "section": 1 is Detail, 2 PageHeader, through 9 GroupFooter2;
    // index 0 is never used because n must be 1 to 9.
    static const SectionRole roles[] = {SectionRole::Unknown,      SectionRole::Detail,
                                        SectionRole::PageHeader,   SectionRole::PageFooter,
                                        SectionRole::ReportHeader, SectionRole::ReportFooter,
                                        SectionRole::GroupHeader1, SectionRole::GroupFooter1,
                                        SectionRole::GroupHeader2, SectionRole::GroupFooter2};
    if (!name.startsWith(QLatin1String("section"), Qt::CaseInsensitive))
        return SectionRole::Unknown;
    bool ok = false;
    // mid(7) skips the seven letters of "section", so "Section10" or "SectionX" yields Unknown.
    const int n = name.mid(7).toInt(&ok);
    return ok && n >= 1 && n <= 9 ? roles[n] : SectionRole::Unknown;
}

Control* Section::control(const QString& controlName) {
    for (Control& c : controls)
        if (c.name.compare(controlName, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

const Control* Section::control(const QString& controlName) const {
    return const_cast<Section*>(this)->control(controlName);
}

Section* Report::section(const QString& sectionName) {
    for (Section& s : sections)
        if (s.name.compare(sectionName, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const Section* Report::section(const QString& sectionName) const {
    return const_cast<Report*>(this)->section(sectionName);
}

const Section* Report::sectionByRole(SectionRole role) const {
    // The role is recomputed from each name, and the first match in list order wins.
    for (const Section& s : sections)
        if (s.role() == role) return &s;
    return nullptr;
}

Control* Report::control(const QString& sectionName, const QString& controlName) {
    Section* s = section(sectionName);
    return s ? s->control(controlName) : nullptr;
}

}  // namespace report
