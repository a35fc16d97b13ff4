#pragma once

// What the patient and doctor window tests share: a database on each back end, a session on its
// own connection to it, recorded messages, and ways to click and type into a window.

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>
#include <ostream>

#include "ui/Messages.h"
#include "core/Session.h"
#include "tests/fixtures/TestDatabase.h"

class FlexGrid;
class QAbstractButton;

/// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class RegisterWindowTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    RegisterWindowTest();
    ~RegisterWindowTest() override;

    Database& db() { return tdb_.db(); }
    Session& session() { return session_; }
    Messages::Recorder& messages() { return messages_; }
    /// Every right of every section, as a user the administrator trusts.
    void grantAll();

    /// Shows `w` and waits until it is laid out, so rows can be clicked.
    static void show(QWidget& w);
    static void click(QWidget& w, const char* button);
    /// Replaces the text of a line box key by key, as a user types it.
    static void retype(QWidget& w, const char* box, const QString& text);
    static QString text(QWidget& w, const char* box);
    static FlexGrid* grid(QWidget& w);
    /// Double-clicks data row `row` (1 = first) of the window's list.
    static void doubleClickRow(QWidget& w, int row);
    /// Column `col` of every data row of the list.
    static QStringList column(QWidget& w, int col);

    /// The values of `columns` in the one row that `where` selects; empty when there is none.
    QStringList row(const QString& table, const QString& columns, const QString& where,
                    const QVariantList& values);

  private:
    TestDatabase tdb_;
    Session session_;
    Messages::Recorder messages_;
};
