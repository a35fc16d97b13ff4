#include "InputHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <stdexcept>

#include "db/Database.h"
#include "db/Helpers.h"

namespace {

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
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;  // navigation keys pass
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
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QApplication::sendEvent(w, &tab);
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int DigitKeyFilter(int keyCode) {
    if ((keyCode >= '0' && keyCode <= '9') || keyCode == 8 || keyCode == 13) return keyCode;
    return 0;
}

int DecimalKeyFilter(int keyCode) {
    return keyCode == '.' ? keyCode : DigitKeyFilter(keyCode);
}

void installEnterMovesFocus(QWidget* box) {
    box->installEventFilter(new EnterMovesFocus(box));
}
void installDigitFilter(QWidget* box) {
    box->installEventFilter(new KeyFilter(box, &DigitKeyFilter));
}
void installDecimalFilter(QWidget* box) {
    box->installEventFilter(new KeyFilter(box, &DecimalKeyFilter));
}

void FillList(Database& db, const QString& sql, QComboBox* box, bool twoColumns,
              const QVariantList& values) {
    box->clear();
    const QStringList items = listItems(db, sql, twoColumns, values);
    if (items.isEmpty()) return;
    box->addItems(items);
    box->setCurrentIndex(0);
}

void FillList(Database& db, const QString& sql, QListWidget* box, bool twoColumns,
              const QVariantList& values) {
    box->clear();
    const QStringList items = listItems(db, sql, twoColumns, values);
    if (items.isEmpty()) return;
    box->addItems(items);
    box->setCurrentRow(0);
}

long long leadingNumber(const QString& item) {
    static const QRegularExpression number(QStringLiteral("^\\s*(-?\\d+)"));
    const auto m = number.match(item);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

void RenameFilesInFolder(const QString& folder, const QString& findText,
                         const QString& replaceText) {
    QDir dir(folder);
    const QString target = dir.filePath(replaceText + QStringLiteral(".jpg"));
    if (QFile::exists(target)) {
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        if (!QFile::remove(target))
            throw std::runtime_error(QStringLiteral("Cannot delete %1").arg(target).toStdString());
    }
    if (findText.isEmpty()) return;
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
    if (const int length = ColumnLength(table, column); length > 0) box->setMaxLength(length);
}
