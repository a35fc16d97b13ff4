/*
 * Keyboard behaviour, number reading, list filling and file renaming for entry windows. Each
 * install function attaches a small event filter object parented to its widget, or to the
 * application for Enter on buttons, so the filter lives and dies with its owner; a filter that
 * returns true swallows the event. The key filters hand the first character's code to a function
 * pointer and drop the key when that function returns 0. wholeNumberIn and amountIn parse a box
 * through the numbers helpers and, when that fails, report through Messages and send the user back
 * to the box.
 */
#include "InputHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <stdexcept>

#include "db/Database.h"
#include "db/Helpers.h"
#include "ui/Messages.h"

namespace {

// Runs the query with its bound values and turns each row into one item. With twoColumns, the row
// (12, NAME) becomes "12      NAME", which is the form leadingNumber reads back. No rows give an
// empty list.
QStringList listItems(Database& db, const QString& sql, bool twoColumns,
                      const QVariantList& values) {
    QSqlQuery q = db.query(sql, values);
    QStringList items;
    while (q.next()) {
        QString item = q.value(0).toString();
        if (twoColumns) item += QStringLiteral("      ") + q.value(1).toString();
        items << item;
    }
    return items;
}

/// Filters character keys of one widget through a key filter, the way KeyPress handlers did.
class KeyFilter : public QObject {
  public:
    KeyFilter(QObject* parent, int (*filter)(int)) : QObject(parent), filter_(filter) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and Alt combinations pass untouched, so shortcuts such as copy and paste still
        // reach the box.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;  // navigation keys pass
        // A return of 0 swallows the key and any other value lets it through. With DigitKeyFilter,
        // '7' (55) passes and 'a' (97) is dropped.
        return filter_(text.at(0).unicode()) == 0;
    }

  private:
    int (*filter_)(int);
};

class EnterMovesFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                if (auto* w = qobject_cast<QWidget*>(watched)) {
                    // Enter is replaced by a Tab sent to the same widget, so the normal focus
                    // chain chooses the next control.
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QApplication::sendEvent(w, &tab);
                }
                // Enter is consumed even when the watched object is not a widget.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

/// Selects the whole text once the focus has arrived: a click's own press would clear a selection
/// made at once.
class SelectAllOnFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, box, &QLineEdit::selectAll);
        return false;
    }
};

/// Buttons take Space by default; lab staff press Enter.
class EnterPressesButtons : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Only a bare Enter, or the keypad Enter (which carries KeypadModifier), counts.
        // Shift+Enter and Ctrl+Enter pass on.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        // This filter sees every object's events, so only a focused, enabled push button reacts.
        // The key is then consumed and nothing else handles it.
        if (!button || !button->hasFocus() || !button->isEnabled()) return false;
        button->click();
        return true;
    }
};

}  // namespace

// The filter is parented to app and lives as long as app does; deleting it also removes it from
// app's filters.
QObject* installEnterPressesButtons(QObject* app) {
    auto* filter = new EnterPressesButtons(app);
    app->installEventFilter(filter);
    return filter;
}

int DigitKeyFilter(int keyCode) {
    // 8 and 13 are the Backspace and carriage-return codes. Every other code returns 0, which
    // KeyFilter reads as refusal.
    if ((keyCode >= '0' && keyCode <= '9') || keyCode == 8 || keyCode == 13) return keyCode;
    return 0;
}

int DecimalKeyFilter(int keyCode) {
    // Keys are judged one at a time, so a second full stop also passes here.
    return keyCode == '.' ? keyCode : DigitKeyFilter(keyCode);
}

void installEnterMovesFocus(QWidget* box) {
    box->installEventFilter(new EnterMovesFocus(box));
}

void selectAllOnFocus(QLineEdit* box) {
    box->installEventFilter(new SelectAllOnFocus(box));
}
void installDigitFilter(QWidget* box) {
    box->installEventFilter(new KeyFilter(box, &DigitKeyFilter));
}
void installDecimalFilter(QWidget* box) {
    box->installEventFilter(new KeyFilter(box, &DecimalKeyFilter));
}
void refuseTyping(QWidget* box) {
    // The lambda returns 0 for every code, so every printable key without Ctrl or Alt is
    // swallowed.
    box->installEventFilter(new KeyFilter(box, [](int) { return 0; }));
}

QString numberRangeMessage(double max) {
    // The maximum is printed with no decimals, so 99999.99 shows as 100000.
    return QStringLiteral("Enter a number from 0 to %1 please.").arg(QString::number(max, 'f', 0));
}

namespace {
template <class T>
std::optional<T> refuseUnless(std::optional<T> v, QLineEdit* box, const QString& title,
                              double max) {
    // A present value passes through unchanged. An empty one brings up the range message, then
    // refocuses and selects the box so the user can retype at once.
    if (v) return v;
    Messages::critical(box->window(), numberRangeMessage(max), title);
    box->setFocus();
    box->selectAll();
    return std::nullopt;
}
}  // namespace

std::optional<long long> wholeNumberIn(QLineEdit* box, const QString& title, long long max) {
    // max is passed unchanged to the parser; it is converted to double only for the message.
    return refuseUnless(numbers::wholeNumber(box->text(), max), box, title,
                        static_cast<double>(max));
}

std::optional<double> amountIn(QLineEdit* box, const QString& title, double max) {
    return refuseUnless(numbers::amount(box->text(), max), box, title, max);
}

void FillList(Database& db, const QString& sql, QComboBox* box, bool twoColumns,
              const QVariantList& values) {
    // The box is cleared first, so if the query throws, the box is already empty rather than
    // showing stale items.
    box->clear();
    const QStringList items = listItems(db, sql, twoColumns, values);
    // With no rows nothing is selected, and the combo's current index stays -1.
    if (items.isEmpty()) return;
    box->addItems(items);
    box->setCurrentIndex(0);
}

void FillList(Database& db, const QString& sql, QListWidget* box, bool twoColumns,
              const QVariantList& values) {
    // Cleared first for the same reason as the combo-box overload.
    box->clear();
    const QStringList items = listItems(db, sql, twoColumns, values);
    if (items.isEmpty()) return;
    box->addItems(items);
    box->setCurrentRow(0);
}

long long leadingNumber(const QString& item) {
    // The pattern is static, so it is compiled once. Leading blanks and a minus sign are allowed:
    // "  -3  X" gives -3 and "NAME 12" gives 0. A number too large for long long also gives 0,
    // because toLongLong then fails.
    static const QRegularExpression number(QStringLiteral("^\\s*(-?\\d+)"));
    const auto m = number.match(item);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

void RenameFilesInFolder(const QString& folder, const QString& findText,
                         const QString& replaceText) {
    QDir dir(folder);
    // The target is replaceText plus ".jpg" inside the folder. An existing file of that name is
    // made writable and deleted before any renaming, so a failed delete throws before anything has
    // been renamed.
    const QString target = dir.filePath(replaceText + QStringLiteral(".jpg"));
    if (QFile::exists(target)) {
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        if (!QFile::remove(target))
            throw std::runtime_error(QStringLiteral("Cannot delete %1").arg(target).toStdString());
    }
    // With an empty findText only the deletion above takes place.
    if (findText.isEmpty()) return;
    // Each occurrence of findText is replaced, case-sensitively. With "A12" and "A15", "A12.jpg"
    // becomes "A15.jpg" and "A12_2.jpg" becomes "A15_2.jpg". A failing rename throws after earlier
    // renames are already done.
    for (const QString& name : dir.entryList(QDir::Files)) {
        QString renamed = name;
        renamed.replace(findText, replaceText, Qt::CaseSensitive);
        if (renamed == name) continue;
        if (!dir.rename(name, renamed))
            throw std::runtime_error(
                QStringLiteral("Cannot rename %1 to %2").arg(name, renamed).toStdString());
    }
}

void limitToColumn(QLineEdit* box, const QString& table, const QString& column) {
    // A ColumnLength of 0 or less leaves the box's existing limit in place.
    if (const int length = ColumnLength(table, column); length > 0) box->setMaxLength(length);
}
