/*
 * Provides the heading, binding and preview steps that printouts share. FillLabHeading and
 * ShowReport fill the four heading labels from settings and load the monogram into Mono.
 * AcquireLayout hands out the session's live layout instance, so captions, bindings and
 * orientation set here stay on that instance for later prints. ShowReport runs the SQL into a
 * record set, binds the detail text boxes by column position, renders and opens a preview.
 * ShowReportData only renders a record set the caller already bound. Engine and database errors
 * show one "Error in Printing" message and give nullptr.
 */
#include "ShowReport.h"

#include <QFile>
#include <QImage>

#include "ReportContext.h"
#include "ReportPreview.h"
#include "core/Pictures.h"
#include "core/Session.h"
#include "db/Settings.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/ReportError.h"
#include "ui/Messages.h"

namespace {

const QString kErrorTitle = QStringLiteral("Error in Printing");

// Each label takes the text of its settings row (LLab 1, LAd 3, Lphone 4, LExtra 5); a label the
// section lacks is skipped without error.
void setHeadingCaptions(Database& db, report::Section& section) {
    const std::pair<const char*, int> rows[] = {
        {"LLab", 1}, {"LAd", 3}, {"Lphone", 4}, {"LExtra", 5}};
    for (const auto& [name, nbr] : rows)
        if (report::Control* c = section.control(QLatin1String(name)))
            c->caption = Settings(db).text(nbr);
}

// Mono changes only when the picture file exists and decodes to an image; otherwise it keeps
// whatever picture it already had.
void loadLogo(const Paths& paths, report::Section& section) {
    const QString file = paths.picture(pictureFileName(LabPicture::Monogram));
    if (!QFile::exists(file)) return;
    QImage img(file);
    if (img.isNull()) return;
    if (report::Control* mono = section.control(QStringLiteral("Mono"))) mono->picture = img;
}

}  // namespace

void FillLabHeading(Database& db, const Paths& paths, report::Report& report,
                    const QString& sectionName) {
    report::Section* section = report.section(sectionName);
    if (!section) return;
    setHeadingCaptions(db, *section);
    loadLogo(paths, *section);
}

// n counts text boxes only, so labels and lines between them do not shift the mapping: columns
// {Code, Name} bind the first text box to Code and the second to Name, and a third text box keeps
// its layout binding. Clearing dataMember drops any member the layout named for a rebound box.
void BindDetailByPosition(report::Report& report, const QStringList& columns) {
    report::Section* detail = report.section(QStringLiteral("Section1"));
    if (!detail) return;
    int n = 0;
    for (report::Control& c : detail->controls) {
        if (c.kind != report::ControlKind::TextBox) continue;
        if (n >= columns.size()) break;
        c.dataField = columns[n++];
        c.dataMember.clear();
    }
}

// The layout comes from the session's registry, so repeated calls with one name share one
// instance. A load failure shows the engine's message instead of throwing.
std::shared_ptr<report::Report> AcquireLayout(Session& session, const QString& name,
                                              QWidget* parent) {
    try {
        return report::contextOf(session).layouts.acquire(name);
    } catch (const report::ReportError& e) {
        Messages::critical(parent, e.message(), kErrorTitle);
        return nullptr;
    }
}

ReportPreview* ShowReportData(Session& session, const std::shared_ptr<report::Report>& report,
                              const report::RecordSet& data, QWidget* parent) {
    if (!report) {
        Messages::critical(parent, QStringLiteral("No report to print"), kErrorTitle);
        return nullptr;
    }
    report::ReportContext& context = report::contextOf(session);
    try {
        // The page takes the context's current orientation at render time.
        report->page.landscape = context.orientation.isLandscape();
        report::RenderedReport doc = report::render(*report, data);
        return ReportPreview::show(context, report, std::move(doc), parent);
    } catch (const report::ReportError& e) {
        Messages::critical(parent, e.message(), kErrorTitle);
    } catch (const DbError& e) {
        Messages::critical(parent, e.message(), kErrorTitle);
    }
    return nullptr;
}

ReportPreview* ShowReport(Session& session, const std::shared_ptr<report::Report>& report,
                          const QString& sql, int orientation, bool logo, bool heading,
                          const QVariantList& values, QWidget* parent) {
    if (!report) {
        Messages::critical(parent, QStringLiteral("No report to print"), kErrorTitle);
        return nullptr;
    }
    report::ReportContext& context = report::contextOf(session);
    report::PrinterOrientation& orientationSwitch = context.orientation;
    // Only 1 switches the shared orientation, and it is set back to portrait after the try block.
    // That happens whether rendering succeeded or a ReportError or DbError was caught.
    if (orientation == 1) orientationSwitch.ChngOrientationLandscape();
    ReportPreview* preview = nullptr;
    try {
        // Section4 is the header here. Without heading, the four labels are hidden rather than
        // filled, and the logo is loaded independently of that choice.
        if (report::Section* header = report->section(QStringLiteral("Section4"))) {
            if (heading) {
                setHeadingCaptions(session.db(), *header);
            } else {
                for (const char* name : {"LLab", "LAd", "Lphone", "LExtra"})
                    if (report::Control* c = header->control(QLatin1String(name)))
                        c->visible = false;
            }
            if (logo) loadLogo(session.paths(), *header);
        }
        // The query runs before the open preview is hidden and before rebinding, so a failing
        // query leaves both as they were.
        const report::RecordSet data = report::RecordSet::fromQuery(session.db(), sql, values);
        // A preview already open for this layout name is hidden before the new one is shown.
        if (ReportPreview* open = context.openPreview(report->name)) open->hide();
        BindDetailByPosition(*report, data.columns());
        report->page.landscape = orientationSwitch.isLandscape();
        report::RenderedReport doc = report::render(*report, data);
        preview = ReportPreview::show(context, report, std::move(doc), parent);
    } catch (const report::ReportError& e) {
        Messages::critical(parent, e.message(), kErrorTitle);
    } catch (const DbError& e) {
        Messages::critical(parent, e.message(), kErrorTitle);
    }
    if (orientation == 1) orientationSwitch.ChngOrientationPortrait();
    return preview;
}
