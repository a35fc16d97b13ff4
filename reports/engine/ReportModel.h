#pragma once

// The banded report model shared by every printout: a report of named sections, each holding
// controls positioned in twips. Nothing here draws; the renderer turns a report and its data
// into pages.

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace report {

/// A font as a layout names it ("Arial Narrow", 11.25 pt, bold).
struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 8.25;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    /// Parses "Arial Narrow 11.25 bold underline"; an empty text gives the default font.
    static FontSpec parse(const QString& text);
    QString toString() const;
    bool operator==(const FontSpec&) const = default;
};

enum class ControlKind { Label, TextBox, Function, Line, Shape, Image };
enum class Align { Left, Right, Centre };

/// Qt's horizontal alignment flag for a control's alignment (measuring and painting agree).
inline int alignmentFlag(Align a) {
    switch (a) {
        case Align::Right:
            return Qt::AlignRight;
        case Align::Centre:
            return Qt::AlignHCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft;
}
enum class FunctionKind { None, Sum, Count };

/// One control of a section; positions and sizes in twips relative to the section.
struct Control {
    QString name;
    ControlKind kind = ControlKind::Label;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    QString caption;
    QString dataField;
    QString dataMember;
    FontSpec font;
    Align align = Align::Left;
    bool canGrow = false;
    std::optional<QColor> backColor;
    bool border = false;
    bool dotted = false;
    bool rounded = false;
    FunctionKind function = FunctionKind::None;
    QImage picture;

    /// Labels in the font "Bar-Code 39" print a Code 39 symbol of their caption; labels and
    /// text boxes in the font "Code 128" a Code 128 symbol of their text.
    bool isBarcode() const;
    bool isCode128() const;
};

/// The role of a section decides when it prints.
enum class SectionRole {
    ReportHeader,
    PageHeader,
    GroupHeader1,
    GroupHeader2,
    Detail,
    GroupFooter2,
    GroupFooter1,
    PageFooter,
    ReportFooter,
    Unknown,
};

/// The role of the sections named Section1 ... Section9.
SectionRole roleOfSectionName(const QString& name);

struct Section {
    QString name;
    int height = 0;
    bool visible = true;
    QList<Control> controls;

    SectionRole role() const { return roleOfSectionName(name); }
    /// The control of that name (case-blind), or nullptr.
    Control* control(const QString& controlName);
    const Control* control(const QString& controlName) const;
};

/// Page geometry in twips; width and height of the paper the layout was designed for.
struct PageSetup {
    int paperWidth = 12240;  // Letter
    int paperHeight = 15840;
    int leftMargin = 0;
    int rightMargin = 0;
    int topMargin = 0;
    int bottomMargin = 0;
    bool landscape = false;
    /// Roll paper (thermal receipts): each page ends below its last section.
    bool rollPaper = false;

    int pageWidth() const { return landscape ? paperHeight : paperWidth; }
    int pageHeight() const { return landscape ? paperWidth : paperHeight; }
};

/// A named banded report with its sections in printing order.
class Report {
  public:
    QString name;
    QString caption;
    int width = 0;
    PageSetup page;
    QList<Section> sections;

    /// The section of that name without regard to case, or nullptr.
    Section* section(const QString& sectionName);
    const Section* section(const QString& sectionName) const;
    /// The first section with that role, or nullptr.
    const Section* sectionByRole(SectionRole role) const;
    /// A control reached by section and control name; nullptr when either is missing.
    Control* control(const QString& sectionName, const QString& controlName);
};

}  // namespace report
