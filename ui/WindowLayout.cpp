/*
 * Wraps a window's content in a frameless, resizable scroll area that becomes the window's only
 * laid-out child. When no content is given, a content widget is built from what the window already
 * holds.
 */
#include "WindowLayout.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

QScrollArea* scrollWhenSmall(QWidget* window, QWidget* content) {
    if (!content) {
        content = new QWidget;
        content->setObjectName(window->objectName() + QStringLiteral("Content"));
        const QList<QWidget*> placed =
            window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Taking the layout takes the widgets it manages along.
        if (QLayout* layout = window->layout()) content->setLayout(layout);
        // Children the layout did not take were placed by position; each one is moved over with
        // its position and hidden state, since setParent hides a widget.
        for (QWidget* w : placed) {
            // Widgets taken along with the layout are already parented to content and are skipped.
            if (w->parentWidget() != window) continue;
            const QPoint at = w->pos();
            const bool hidden = w->isHidden();
            w->setParent(content);
            w->move(at);
            w->setHidden(hidden);
        }
    }
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(window->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(content);
    // The window's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // A zero-margin layout lets the scroll area cover the whole window.
    auto* page = new QVBoxLayout(window);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll);
    return scroll;
}
