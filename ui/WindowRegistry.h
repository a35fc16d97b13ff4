#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMdiArea;
class QWidget;

/// Child windows by name: created on first use by the factory registered for the name, brought
/// to the front afterwards. Areas register their windows at start-up, so the main window opens
/// them without depending on them.
class WindowRegistry {
  public:
    using Factory = std::function<QWidget*()>;
    /// Brings a kept window's data up to date before it is shown again.
    using Reopen = std::function<void(QWidget*)>;

    void registerWindow(const QString& name, Factory factory);
    /// A window the program opens often: built once, hidden rather than destroyed by its
    /// closing (which still asks what it asks), and given `reopen` each time it is shown again.
    void registerKeptWindow(const QString& name, Factory factory, Reopen reopen);
    /// Sets the area the windows live in (the main window's MDI area); none in some tests.
    void setArea(QMdiArea* area) { area_ = area; }

    /// Shows the window (maximised, in front), creating it when needed; nullptr when no window of
    /// that name is registered. A QDialog is shown application-modal over the area's window
    /// instead of inside the area.
    QWidget* show(const QString& name);
    /// The open window of that name, or nullptr.
    QWidget* find(const QString& name) const;

    /// A new window from the factory of that name, not yet open nor shown; nullptr when none is
    /// registered. With adopt(), a window can be built ahead and opened only if it is wanted.
    std::unique_ptr<QWidget> make(const QString& name) const;
    /// Makes `window` the open window of that name, hidden: show() brings it up later.
    QWidget* adopt(const QString& name, std::unique_ptr<QWidget> window);

    /// Destroys every window it holds, shown or hidden, and every other window of the area, at
    /// once rather than later, so none outlives the user or the connection it was made for.
    void discardAll();

  private:
    QHash<QString, Factory> factories_;
    QHash<QString, Reopen> kept_;
    QHash<QString, QPointer<QWidget>> open_;
    QMdiArea* area_ = nullptr;
};

/// Closes a window the registry shows: its frame in the main window's area, or the window itself
/// when it stands alone (tests, a window shown without the area).
void closeWindowFrame(QWidget* window);
