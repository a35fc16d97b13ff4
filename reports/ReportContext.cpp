/*
 * Holds one session's printing state: the layout registry, a table of open previews keyed by
 * lowercase layout name, and where direct prints go. A preview registers through keepPreview when
 * shown and calls forgetPreview when it closes or is destroyed. contextOf creates the context on
 * the session at its first use.
 */
#include "ReportContext.h"

#include "ReportPreview.h"
#include "core/Session.h"

namespace report {

ReportContext::~ReportContext() {
    // The table is swapped out before deleting, so each preview's destructor, which calls
    // forgetPreview, finds an empty table instead of the hash being iterated; QPointer yields null
    // for previews already gone, and deleting null does nothing.
    const auto open = std::exchange(previews_, {});
    for (const QPointer<ReportPreview>& preview : open) delete preview.data();
}

ReportPreview* ReportContext::openPreview(const QString& layoutName) const {
    return previews_.value(layoutName.toLower()).data();
}

void ReportContext::keepPreview(const QString& layoutName, ReportPreview* preview) {
    previews_.insert(layoutName.toLower(), preview);
}

void ReportContext::forgetPreview(const ReportPreview* preview,
                                  const std::shared_ptr<Report>& instance) {
    const QString key = instance->name.toLower();
    // Only the preview still registered for the layout may release it; one that has been replaced
    // leaves both the table and the instance alone.
    if (previews_.value(key) != preview) return;
    previews_.remove(key);
    // The instance is released only while it is still the registry's live one for that name.
    if (layouts.isLive(instance->name) && layouts.acquire(instance->name) == instance)
        layouts.release(instance->name);
}

PrintTarget& ReportContext::printTarget() {
    return redirected_ ? *redirected_ : printer_;
}

PrintTarget* ReportContext::redirectPrints(PrintTarget* target) {
    return std::exchange(redirected_, target);
}

ReportContext& contextOf(Session& session) {
    if (!session.reportContext) session.reportContext = std::make_shared<ReportContext>();
    return *session.reportContext;
}

}  // namespace report
