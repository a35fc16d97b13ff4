#pragma once

#include <QWidget>
#include <memory>

#include "reports/engine/RecordSet.h"
#include "reports/engine/Renderer.h"
#include "reports/engine/ReportModel.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;

namespace report {
class ReportContext;
}

/// The modeless preview of one report instance: zoom, page navigation, print and save as
/// PDF. Closing it releases the layout instance in its report context, so the next print
/// starts from the design.
class ReportPreview : public QWidget {
    Q_OBJECT
  public:
    /// Shows `doc` for `report`, reusing the layout's open preview in `context` when there is
    /// one.
    static ReportPreview* show(report::ReportContext& context,
                               std::shared_ptr<report::Report> report, report::RenderedReport doc,
                               QWidget* parent = nullptr);

    ~ReportPreview() override;

    const report::RenderedReport& document() const { return doc_; }
    std::shared_ptr<report::Report> reportInstance() const { return report_; }
    int currentPage() const { return page_; }
    void setPage(int page);
    void setZoom(int percent);
    /// Prints `copies` copies without a dialog; false when the printer refused.
    bool printDirect(int copies, QString* error = nullptr);
    bool saveAsPdf(const QString& path, QString* error = nullptr);
    /// The name "Save as PDF" proposes, without ".pdf": what was set (a receipt's "Receipt 41"),
    /// else the report's caption, else its layout's name.
    QString suggestedFileName() const;
    void setSuggestedFileName(const QString& name) { suggestedName_ = name; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ReportPreview(report::ReportContext& context, std::shared_ptr<report::Report> report,
                  QWidget* parent);
    void setDocument(report::RenderedReport doc);
    void redraw();
    void forget();
    void onPrint();
    void onSavePdf();

    /// Null once the preview was closed or its context went.
    report::ReportContext* context_;
    std::shared_ptr<report::Report> report_;
    report::RenderedReport doc_;
    int page_ = 0;
    int zoom_ = 100;
    QScrollArea* scroll_;
    QLabel* canvas_;
    QLabel* pageLabel_;
    QComboBox* zoomBox_;
    QString suggestedName_;
};
