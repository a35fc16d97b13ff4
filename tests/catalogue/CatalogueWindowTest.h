#pragma once

// What the catalogue window tests share: a database on each back end, a session on its own
// connection to it, recorded messages, and ways to type into boxes and grids.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <ostream>

#include "ui/Messages.h"
#include "core/Session.h"
#include "catalogue/EditGrid.h"
#include "tests/fixtures/TestDatabase.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class CatalogueWindowTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    CatalogueWindowTest()
        : tdb_(GetParam()), session_(Paths::under(home_.path()), QStringLiteral("[ TEST ]")) {
        session_.setDatabase(tdb_.openAnother());
        session_.rights[SectTestManagement] = {true, true, true, true, true};
    }

    Database& db() { return tdb_.db(); }
    Session& session() { return session_; }
    Messages::Recorder& messages() { return messages_; }

    template <class T = QWidget>
    static T* child(QWidget& w, const char* name) {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void show(QWidget& w) {
        w.resize(1200, 800);
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    static void click(QWidget& w, const char* button) {
        QTest::mouseClick(child<QAbstractButton>(w, button), Qt::LeftButton);
    }
    /// Replaces a box's text key by key and, when asked, presses Enter in it.
    static void type(QWidget& w, const char* box, const QString& text, bool enter = false) {
        auto* line = child<QLineEdit>(w, box);
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
        if (enter) QTest::keyClick(line, Qt::Key_Return);
    }
    /// A double click as a user makes it: the view only counts one that follows a press.
    static void doubleClick(QAbstractItemView* view, int row, int col) {
        const QPoint at = view->visualRect(view->model()->index(row, col)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    /// Types into a grid cell as a user does: the first key opens the cell editor.
    static void typeInCell(EditGrid* grid, int row, int col, const QString& text, bool enter) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
        QTest::keyClick(grid, text.at(0).toLatin1());
        QWidget* target = grid;
        if (grid->isEditing() && QApplication::focusWidget()) target = QApplication::focusWidget();
        QTest::keyClicks(target, text.mid(1));
        if (enter) {
            QTest::keyClick(target, Qt::Key_Return);
            QCoreApplication::processEvents();
        }
    }

  private:
    QTemporaryDir home_;
    TestDatabase tdb_;
    Session session_;
    Messages::Recorder messages_;
};
