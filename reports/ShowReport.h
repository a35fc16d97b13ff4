#pragma once

// The two operations every printout shares: the laboratory heading and showing a report from
// an SQL text.

#include <QString>
#include <QVariantList>
#include <memory>

#include "reports/engine/RecordSet.h"
#include "reports/engine/ReportModel.h"

class Database;
class Paths;
class QWidget;
class ReportPreview;
class Session;

/// Sets LLab, LAd, Lphone and LExtra of `sectionName` from settings rows 1, 3, 4 and 5 and
/// loads the laboratory logo into Mono when its file exists.
void FillLabHeading(Database& db, const Paths& paths, report::Report& report,
                    const QString& sectionName);

/// The live instance of a layout in the session's report context, for a printout; a layout that
/// cannot be loaded shows "Error in Printing" and gives nullptr.
std::shared_ptr<report::Report> AcquireLayout(Session& session, const QString& name,
                                              QWidget* parent = nullptr);

/// Fills (or hides) the heading, binds the detail text boxes by position to the columns of
/// `sql` and opens the preview. Every failure shows "Error in Printing" once and opens nothing;
/// the preview is returned for callers that go on to print directly. Orientation 1 prints
/// landscape through the context's `PrinterOrientation`; 0 never touches it.
ReportPreview* ShowReport(Session& session, const std::shared_ptr<report::Report>& report,
                          const QString& sql, int orientation, bool logo, bool heading,
                          const QVariantList& values = {}, QWidget* parent = nullptr);

/// Renders an already bound report over a record set the caller built (shaped reports) and
/// opens its preview; errors as for ShowReport.
ReportPreview* ShowReportData(Session& session, const std::shared_ptr<report::Report>& report,
                              const report::RecordSet& data, QWidget* parent = nullptr);

/// Binds the k-th text box of the detail section to the k-th column; text boxes beyond the
/// last column keep their layout binding.
void BindDetailByPosition(report::Report& report, const QStringList& columns);
