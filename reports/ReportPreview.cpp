/*
 * Implements the preview window that shows a rendered report page by page. show() reuses the
 * preview the context holds for the layout name, or creates and registers a new one, then loads
 * the document and resets to the first page. Page, zoom and document changes all end in redraw,
 * which renders the current page as an image at 96 dpi scaled by the zoom. Printing goes either
 * through a dialog (onPrint) or straight to the context's print target. Closing or destroying the
 * preview unregisters it from the context once.
 */
#include "ReportPreview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "PrintTarget.h"
#include "ReportContext.h"
#include "reports/engine/PagePainter.h"
#include "ui/Messages.h"

ReportPreview* ReportPreview::show(report::ReportContext& context,
                                   std::shared_ptr<report::Report> report,
                                   report::RenderedReport doc, QWidget* parent) {
    ReportPreview* preview = context.openPreview(report->name);
    if (!preview) {
        // The preview deletes itself on close (WA_DeleteOnClose) or is deleted by the context's
        // destructor; the context holds it only through a QPointer.
        preview = new ReportPreview(context, report, parent);
        context.keepPreview(report->name, preview);
    }
    preview->setDocument(std::move(doc));
    preview->QWidget::show();
    // Raising the window is skipped on the offscreen platform.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) preview->raise();
    return preview;
}

ReportPreview::ReportPreview(report::ReportContext& context, std::shared_ptr<report::Report> report,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), context_(&context), report_(std::move(report)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ReportPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    auto button = [this, bar](const QString& text, const QString& name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(name);
        bar->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("Print..."), QStringLiteral("cmdPrint")), &QToolButton::clicked,
            this, &ReportPreview::onPrint);
    connect(button(QStringLiteral("Save as PDF..."), QStringLiteral("cmdPdf")),
            &QToolButton::clicked, this, &ReportPreview::onSavePdf);
    zoomBox_ = new QComboBox(this);
    // Each zoom step carries its percentage as item data; index 2 is the 100% entry, matching
    // zoom_'s initial value.
    for (int z : {50, 75, 100, 125, 150, 200}) zoomBox_->addItem(QStringLiteral("%1%").arg(z), z);
    zoomBox_->setCurrentIndex(2);
    bar->addWidget(zoomBox_);
    connect(zoomBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
    connect(button(QStringLiteral("|<"), QStringLiteral("cmdFirst")), &QToolButton::clicked, this,
            [this] { setPage(0); });
    connect(button(QStringLiteral("<"), QStringLiteral("cmdPrev")), &QToolButton::clicked, this,
            [this] { setPage(page_ - 1); });
    pageLabel_ = new QLabel(this);
    bar->addWidget(pageLabel_);
    connect(button(QStringLiteral(">"), QStringLiteral("cmdNext")), &QToolButton::clicked, this,
            [this] { setPage(page_ + 1); });
    connect(button(QStringLiteral(">|"), QStringLiteral("cmdLast")), &QToolButton::clicked, this,
            [this] { setPage(doc_.pageCount() - 1); });
    bar->addStretch();
    connect(button(QStringLiteral("Close"), QStringLiteral("cmdClose")), &QToolButton::clicked,
            this, &QWidget::close);
    layout->addLayout(bar);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new QLabel;
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_);
    resize(900, 700);
}

ReportPreview::~ReportPreview() {
    // forget() runs from both the destructor and closeEvent; context_ is nulled after the first
    // run, so the context is told only once.
    forget();
}

void ReportPreview::closeEvent(QCloseEvent* event) {
    forget();
    QWidget::closeEvent(event);
}

void ReportPreview::forget() {
    if (!context_) return;
    context_->forgetPreview(this, report_);
    context_ = nullptr;
}

void ReportPreview::setDocument(report::RenderedReport doc) {
    doc_ = std::move(doc);
    setWindowTitle(doc_.caption);
    // A new document always starts on its first page.
    page_ = 0;
    redraw();
}

void ReportPreview::setPage(int page) {
    // Clamps to the last page; an empty document (pageCount 0) clamps to page 0, so the label
    // reads "Page 1 of 0".
    page_ = std::clamp(page, 0, std::max(0, doc_.pageCount() - 1));
    redraw();
}

void ReportPreview::setZoom(int percent) {
    // Any percent is clamped to 10..400. A value not in the box, such as 300, keeps the previous
    // selection, and the blocker stops the selection change from calling setZoom again.
    zoom_ = std::clamp(percent, 10, 400);
    const QSignalBlocker quiet(zoomBox_);
    const int index = zoomBox_->findData(zoom_);
    if (index >= 0) zoomBox_->setCurrentIndex(index);
    redraw();
}

void ReportPreview::redraw() {
    pageLabel_->setText(QStringLiteral("Page %1 of %2").arg(page_ + 1).arg(doc_.pageCount()));
    // The resolution is 96 dpi times the zoom, so 150% renders at 144 dpi.
    const QImage img = report::pageImage(doc_, page_, 96.0 * zoom_ / 100.0);
    canvas_->setPixmap(QPixmap::fromImage(img));
    canvas_->resize(img.size());
}

bool ReportPreview::printDirect(int copies, QString* error) {
    // While the preview is open, prints go to the context's target, which may be a recorder
    // installed through redirectPrints.
    if (context_) return context_->printTarget().print(doc_, copies, error);
    // A closed preview still prints what it shows, on the default printer.
    DefaultPrinterTarget printer;
    return printer.print(doc_, copies, error);
}

bool ReportPreview::saveAsPdf(const QString& path, QString* error) {
    return report::writePdf(doc_, path, error);
}

void ReportPreview::onPrint() {
    QPrinter printer(QPrinter::HighResolution);
    // Orientation is inferred from the document: wider than tall means landscape. The page size is
    // passed in portrait form, with the orientation set separately. Sizes are in twips, 1440 per
    // inch, so a page 15840 wide and 12240 high becomes an 8.5 by 11 inch page in landscape.
    const bool landscape = doc_.pageWidth > doc_.pageHeight;
    const QSizeF portrait = landscape ? QSizeF(doc_.pageHeight, doc_.pageWidth)
                                      : QSizeF(doc_.pageWidth, doc_.pageHeight);
    printer.setPageSize(QPageSize(portrait / 1440.0, QPageSize::Inch));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(doc_.caption);
    QPrintDialog dialog(&printer, this);
    // The dialog's range is 1..pageCount, kept at least 1 so that an empty document can still open
    // it.
    dialog.setMinMax(1, std::max(1, doc_.pageCount()));
    if (dialog.exec() != QDialog::Accepted) return;
    // Full-page mode puts the painter's origin at the paper corner, so document positions map
    // straight onto the sheet.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) {
        Messages::critical(this, QStringLiteral("The printer could not be started"),
                           QStringLiteral("Error in Printing"));
        return;
    }
    report::useTwips(painter, printer.resolution());
    // A 0 from the dialog means no limit on that side. The 1-based page numbers become 0-based
    // indices, and the loop also stops at pageCount.
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? printer.toPage() - 1 : doc_.pageCount() - 1;
    for (int i = from; i <= to && i < doc_.pageCount(); ++i) {
        // newPage is called only between pages, since the printer already starts on a fresh one.
        if (i > from) printer.newPage();
        report::paintPage(painter, doc_.pages[i]);
    }
    painter.end();
}

QString ReportPreview::suggestedFileName() const {
    if (!suggestedName_.isEmpty()) return suggestedName_;
    if (!doc_.caption.trimmed().isEmpty()) return doc_.caption.trimmed();
    return report_->name;
}

void ReportPreview::onSavePdf() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"),
                                                      suggestedFileName() + QStringLiteral(".pdf"),
                                                      QStringLiteral("PDF files (*.pdf)"));
    // A cancelled dialog gives an empty path, and nothing is written.
    if (path.isEmpty()) return;
    QString error;
    if (!saveAsPdf(path, &error))
        Messages::critical(this, error, QStringLiteral("Error in Printing"));
}
