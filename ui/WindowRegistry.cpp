#include "WindowRegistry.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

void WindowRegistry::registerWindow(const QString& name, Factory factory) {
    factories_.insert(name, std::move(factory));
}

QWidget* WindowRegistry::find(const QString& name) const {
    return open_.value(name).data();
}

QWidget* WindowRegistry::show(const QString& name) {
    QWidget* window = find(name);
    if (!window) {
        const auto factory = factories_.find(name);
        if (factory == factories_.end()) return nullptr;
        window = (*factory)();
        if (!window) return nullptr;
        window->setAttribute(Qt::WA_DeleteOnClose);
        open_.insert(name, window);
        if (qobject_cast<QDialog*>(window)) {
            // A dialog stays out of the MDI area and keeps the rest of the program waiting.
            if (area_) window->setParent(area_->window(), window->windowFlags());
            window->setWindowModality(Qt::ApplicationModal);
        } else if (area_) {
            area_->addSubWindow(window);
        }
    }
    QWidget* frame = window;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        frame = sub;
        sub->showMaximized();
        if (area_) area_->setActiveSubWindow(sub);
    } else {
        window->show();
    }
    frame->raise();
    window->activateWindow();
    return window;
}

void closeWindowFrame(QWidget* window) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        frame->close();
    else
        window->close();
}
