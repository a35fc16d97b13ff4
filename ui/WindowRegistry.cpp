/*
 * Keeps one window per registered name, built by that name's factory. Plain windows are shown
 * maximised inside the MDI area; dialogs are shown application-modal over the area's window. open_
 * holds QPointers, so a window deleted on close reads back as null and the next show builds a new
 * one. Kept windows are only hidden by closing; show notices the hidden frame and runs the reopen
 * function first, and a KeptWindowCloser closes the windows they own when their frame hides.
 * setArea must come before adopt for windows to enter the area.
 */
#include "WindowRegistry.h"

#include <QDialog>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

void WindowRegistry::registerWindow(const QString& name, Factory factory) {
    factories_.insert(name, std::move(factory));
    // Registering a name as an ordinary window drops any earlier kept status for it.
    kept_.remove(name);
}

void WindowRegistry::registerKeptWindow(const QString& name, Factory factory, Reopen reopen) {
    factories_.insert(name, std::move(factory));
    kept_.insert(name, std::move(reopen));
}

namespace {

/// Closes the windows a kept window opened (its previews) when its Close hides it, as
/// destroying it did. Only the frame's own hiding counts: minimising or a spontaneous hide of
/// the whole program leaves them open.
class KeptWindowCloser : public QObject {
  public:
    KeptWindowCloser(QWidget* frame, QWidget* window) : QObject(frame), window_(window) {
        frame->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a hide sent by the program to the frame itself counts. window_ reads null once the
        // window is gone.
        if (event->type() == QEvent::Hide && !event->spontaneous() && watched == parent() &&
            window_) {
            // findChildren searches at every depth, so any visible top-level child is closed.
            for (QWidget* owned : window_->findChildren<QWidget*>())
                if (owned->isWindow() && owned->isVisible()) owned->close();
        }
        return false;
    }

  private:
    QPointer<QWidget> window_;
};

}  // namespace

QWidget* WindowRegistry::find(const QString& name) const {
    return open_.value(name).data();
}

std::unique_ptr<QWidget> WindowRegistry::make(const QString& name) const {
    const auto factory = factories_.constFind(name);
    if (factory == factories_.constEnd()) return nullptr;
    // The caller owns the result. A factory that returns null gives an empty pointer.
    return std::unique_ptr<QWidget>((*factory)());
}

QWidget* WindowRegistry::adopt(const QString& name, std::unique_ptr<QWidget> made) {
    if (!made) return nullptr;
    QWidget* window = made.release();
    const bool kept = kept_.contains(name);
    window->setAttribute(Qt::WA_DeleteOnClose, !kept);
    open_.insert(name, window);
    if (qobject_cast<QDialog*>(window)) {
        // A dialog stays out of the MDI area and keeps the rest of the program waiting.
        if (area_) window->setParent(area_->window(), window->windowFlags());
        window->setWindowModality(Qt::ApplicationModal);
    } else if (area_) {
        QMdiSubWindow* frame = area_->addSubWindow(window);
        frame->setAttribute(Qt::WA_DeleteOnClose, !kept);
        // The frame stays hidden until show() maximises it.
        frame->hide();
        if (kept) new KeptWindowCloser(frame, window);
    } else if (kept) {
        // Without an area, the window is its own frame.
        new KeptWindowCloser(window, window);
    }
    return window;
}

QWidget* WindowRegistry::show(const QString& name) {
    QWidget* window = find(name);
    if (window && kept_.contains(name)) {
        auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
        // Closed since it was last shown: its frame and the window itself were hidden.
        if (sub ? sub->isHidden() : window->isHidden()) {
            kept_.value(name)(window);
            window->show();
        }
    }
    // Not open, or deleted on close (which nulls the QPointer): build and adopt a new one.
    // Unregistered names give null.
    if (!window) window = adopt(name, make(name));
    if (!window) return nullptr;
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
    // Closing the frame rather than the widget hides a kept window's frame, which is the state
    // show() checks for.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        frame->close();
    else
        window->close();
}

void WindowRegistry::discardAll() {
    // The map is copied and cleared first, so the registry holds no pointer to a window being
    // deleted. Deleting a frame deletes the window inside it.
    const QList<QPointer<QWidget>> windows = open_.values();
    open_.clear();
    for (const QPointer<QWidget>& window : windows) {
        if (!window) continue;
        if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
            delete frame;
        else
            delete window.data();
    }
    // The registry's frames are already gone, so this loop meets only sub-windows added to the
    // area elsewhere.
    if (area_)
        for (QMdiSubWindow* sub : area_->subWindowList()) delete sub;
}
