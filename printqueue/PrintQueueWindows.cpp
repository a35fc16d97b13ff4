#include "PrintQueueWindows.h"

#include "core/Session.h"
#include "printqueue/frmPrintQueue.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

CardHistorySource programCardHistory() {
    // The result history answers these questions once this program keeps one.
    return [](Database&) { return std::unique_ptr<CardHistory>(); };
}

void registerPrintQueueWindows(WindowRegistry& registry, Session& session,
                               CardHistorySource source) {
    registry.registerWindow(
        QStringLiteral("frmPrintQueue"), [&session, &registry, source]() -> QWidget* {
            std::unique_ptr<CardHistory> history = source(session.db());
            if (!history) {
                Messages::information(nullptr,
                                      QStringLiteral("The print queue reads when cards were "
                                                     "printed from the result history, which "
                                                     "this database does not keep."),
                                      QStringLiteral("Print Queue"));
                return nullptr;
            }
            return new frmPrintQueue(session, std::move(history), &registry);
        });
}
