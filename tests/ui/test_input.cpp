/*
 * Tests the input helpers: key filters that pass a key through or turn it into 0, parsers for
 * whole numbers and amounts with fixed ranges, boxes that warn and select their text when refused,
 * an application-wide filter that lets Enter press the focused button, and filters installed on a
 * line edit. The last two tests cover renaming files in a folder and the Paths layout under one
 * home folder. The GUI tests need a shown, exposed window before keys are sent. The Enter filter
 * is removed again by deleting it, so it does not reach later tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "core/Paths.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"

// Each case gives a key and what the digit and decimal filters return for it. A kept key comes
// back unchanged and a dropped one as 0. Backspace (8) and Enter (13) pass both filters, the point
// passes only the decimal filter, and the minus sign passes neither.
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

// Surrounding spaces are trimmed, but any other character, a sign or a second point refuses the
// text. A whole number must fit in 2147483647. An amount refuses anything above 999999999, so
// 2147483647 and 999999999.5 both fail as amounts.
TEST(InputTest, NumberBoxesRefuseWhatIsNoNumberOrDoesNotFit) {
    struct Case {
        const char* text;
        std::optional<long long> whole;
        std::optional<double> amount;
    };
    const Case cases[] = {{"12", 12, 12.0},
                          {" 7 ", 7, 7.0},
                          {"0", 0, 0.0},
                          {"12.5", std::nullopt, 12.5},
                          {".5", std::nullopt, 0.5},
                          {"", std::nullopt, std::nullopt},
                          {".", std::nullopt, std::nullopt},
                          {"abc12x", std::nullopt, std::nullopt},
                          {"12x", std::nullopt, std::nullopt},
                          {"-3", std::nullopt, std::nullopt},
                          {"1.2.3", std::nullopt, std::nullopt},
                          {"999999999", 999999999LL, 999999999.0},
                          {"2147483647", 2147483647LL, std::nullopt},
                          {"2147483648", std::nullopt, std::nullopt},
                          {"99999999999999999999", std::nullopt, std::nullopt},
                          {"999999999.5", std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(numbers::wholeNumber(QString::fromLatin1(c.text)), c.whole) << c.text;
        EXPECT_EQ(numbers::amount(QString::fromLatin1(c.text)), c.amount) << c.text;
    }

    // Collects each message raised while it lives, so the test can check the text, the title and
    // how many were raised.
    Messages::Recorder messages;
    QLineEdit box;
    box.setText(QStringLiteral("99999999999999999999"));
    EXPECT_EQ(wholeNumberIn(&box, QStringLiteral("Code")), std::nullopt);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().text, "Enter a number from 0 to 2147483647 please.");
    EXPECT_EQ(messages.last().title, "Code");
    // A refused box has its whole text selected, so the next typing replaces it.
    EXPECT_EQ(box.selectedText(), box.text());
    box.setText(QStringLiteral("42"));
    EXPECT_EQ(wholeNumberIn(&box, QStringLiteral("Code")), 42);
    // With a maximum of 40, the value 42 is refused and the message names that limit. The count of
    // 2 shows that the successful read just before raised nothing.
    EXPECT_EQ(amountIn(&box, QStringLiteral("Price"), 40), std::nullopt);
    EXPECT_EQ(messages.last().text, "Enter a number from 0 to 40 please.");
    EXPECT_EQ(messages.records().size(), 2);
}

// Return and keypad Enter on the focused button each count as one click. A disabled button gets no
// click, and a focused line edit keeps Enter to itself.
TEST(InputTest, EnterPressesTheFocusedButton) {
    QObject* filter = installEnterPressesButtons(QCoreApplication::instance());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Save"));
    layout->addWidget(box);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    // Enter in a box is left to the box.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    // Deleting the filter object takes it off the application, so later tests see Enter unchanged.
    delete filter;
}

// The decimal filter drops "a" and "x" but lets Backspace through. Enter in the first box moves
// focus on to the next box.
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

// Every file whose name contains "logo" gets "LabMono" in its place. The folder ends with a single
// LabMono.jpg, although both it and logo.jpg existed before. The expected list follows the name
// sort, with "LOGO" before "LabMono" and "-" before ".".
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

// All folders sit under the given home and are created by ensureFolders. The workstation name
// wraps the computer name in "[ " and " ]", so mid(2, size - 4) strips those four characters, as
// in "[ PC1 ]" giving "PC1".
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
