#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/InputHelpers.h"
#include "core/Paths.h"

TEST(InputTest, KeyFilters) {
    struct Case {
        int key;
        int digit;
        int decimal;
    };
    const Case cases[] = {{'0', '0', '0'}, {'9', '9', '9'}, {8, 8, 8},   {13, 13, 13},
                          {'.', 0, '.'},   {'a', 0, 0},     {'-', 0, 0}, {' ', 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(DigitKeyFilter(c.key), c.digit) << c.key;
        EXPECT_EQ(DecimalKeyFilter(c.key), c.decimal) << c.key;
    }
}

TEST(InputTest, FiltersAndEnterDriveTheBoxes) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* amount = new QLineEdit;
    auto* next = new QLineEdit;
    layout->addWidget(amount);
    layout->addWidget(next);
    installDecimalFilter(amount);
    installEnterMovesFocus(amount);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("12a.5x"));
    EXPECT_EQ(amount->text(), QStringLiteral("12.5"));
    QTest::keyClick(amount, Qt::Key_Backspace);
    EXPECT_EQ(amount->text(), QStringLiteral("12."));
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
}

TEST(InputTest, RenameFilesInFolderRenamesEveryMatchingFile) {
    QTemporaryDir dir;
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    touch(QStringLiteral("LabMono.jpg"));  // the old picture goes first
    touch(QStringLiteral("logo.jpg"));
    touch(QStringLiteral("logo-copy.png"));
    touch(QStringLiteral("LOGO.txt"));  // case-sensitive: kept
    RenameFilesInFolder(dir.path(), QStringLiteral("logo"), QStringLiteral("LabMono"));
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({"LOGO.txt", "LabMono-copy.png", "LabMono.jpg"}));
}

TEST(InputTest, PathsUnderOneHomeAndWorkstationName) {
    QTemporaryDir dir;
    const Paths paths = Paths::under(dir.path());
    ASSERT_TRUE(paths.ensureFolders());
    EXPECT_TRUE(QDir(paths.labFolder()).exists());
    EXPECT_TRUE(QDir(paths.lbqtFolder()).exists());
    EXPECT_TRUE(QDir(paths.pictureFolder()).exists());
    EXPECT_TRUE(paths.picture(QStringLiteral("LabMono.jpg"))
                    .endsWith(QStringLiteral("LabPic/LabMono.jpg")));
    const QString ws = Paths::workstationName();
    EXPECT_TRUE(ws.startsWith(QStringLiteral("[ ")) && ws.endsWith(QStringLiteral(" ]")));
    EXPECT_EQ(ws.mid(2, ws.size() - 4), Paths::computerName());
}
