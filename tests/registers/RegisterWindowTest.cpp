/*
 * Supplies the shared fixture for the register window tests. The constructor gives the session its
 * own connection from the parameterised test database and grants every right. The helpers find
 * child widgets by object name and drive them through QTest mouse and key events, so the windows'
 * own handlers run as they would for a user. The grid helpers read the FlexGrid named GRDS, whose
 * row 0 is the header. row() reads one database row back as strings so a test can check what a
 * window saved.
 */
#include "RegisterWindowTest.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlRecord>
#include <QTest>

#include "ui/FlexGrid.h"

RegisterWindowTest::RegisterWindowTest()
    : tdb_(GetParam()), session_(Paths::under(QDir::tempPath()), QStringLiteral("[ TEST ]")) {
    // The session works on a connection from openAnother rather than on the one db() gives the
    // tests.
    session_.setDatabase(tdb_.openAnother());
    // Tests start with full rights and narrow them afterwards, before they build a window.
    grantAll();
}

RegisterWindowTest::~RegisterWindowTest() {
    // The session's connection goes before the test database drops its schema.
    session_.takeDatabase().reset();
}

void RegisterWindowTest::grantAll() {
    // Covers every section value from SectReception to SectGeneral inclusive.
    for (int s = SectReception; s <= SectGeneral; ++s)
        session_.rights[s] = {true, true, true, true, true};
}

void RegisterWindowTest::show(QWidget& w) {
    w.resize(1100, 750);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
}

void RegisterWindowTest::click(QWidget& w, const char* button) {
    auto* b = w.findChild<QAbstractButton*>(QLatin1String(button));
    // A failed ASSERT here returns from click only; the test goes on and reports the failure.
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

void RegisterWindowTest::retype(QWidget& w, const char* box, const QString& text) {
    // A line edit is tried first; a plain text edit of that name is used only when no line edit
    // matches.
    if (auto* line = w.findChild<QLineEdit*>(QLatin1String(box))) {
        line->selectAll();
        // Select-all then Backspace clears old text through key events, so change handlers fire;
        // on an empty box Backspace changes nothing.
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
        return;
    }
    auto* area = w.findChild<QPlainTextEdit*>(QLatin1String(box));
    ASSERT_NE(area, nullptr) << box;
    area->selectAll();
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClicks(area, text);
}

QString RegisterWindowTest::text(QWidget& w, const char* box) {
    if (auto* line = w.findChild<QLineEdit*>(QLatin1String(box))) return line->text();
    if (auto* area = w.findChild<QPlainTextEdit*>(QLatin1String(box))) return area->toPlainText();
    // Non-fatal: the test continues with an empty string.
    ADD_FAILURE() << "no box " << box;
    return {};
}

FlexGrid* RegisterWindowTest::grid(QWidget& w) {
    return w.findChild<FlexGrid*>(QStringLiteral("GRDS"));
}

void RegisterWindowTest::doubleClickRow(QWidget& w, int row) {
    FlexGrid* g = grid(w);
    // Model rows count from 0 and have no header, so grid row 2 is model row 1.
    const QModelIndex index = g->model()->index(row - 1, 1);
    ASSERT_TRUE(index.isValid()) << "row " << row;
    g->scrollTo(index);
    const QRect rect = g->visualRect(index);
    // A click and then a double click at the cell's centre, as a user's pointer would give them.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, rect.center());
}

QStringList RegisterWindowTest::column(QWidget& w, int col) {
    FlexGrid* g = grid(w);
    QStringList values;
    // Starts at 1 to skip the header; a grid with only the header gives an empty list.
    for (int r = 1; r < g->rows(); ++r) values << g->textMatrix(r, col);
    return values;
}

QStringList RegisterWindowTest::row(const QString& table, const QString& columns,
                                    const QString& where, const QVariantList& values) {
    QSqlQuery q =
        db().query(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, where), values);
    QStringList result;
    if (!q.next()) return result;
    for (int i = 0; i < q.record().count(); ++i)
        result << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
    // A second row fails the test without stopping it; the first row is still returned.
    EXPECT_FALSE(q.next()) << "more than one row where " << where.toStdString();
    return result;
}
