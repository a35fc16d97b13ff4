/*
 * Exercises the options layer of the lab program at three levels. LabPictures keeps each lab
 * picture in an Info row and writes it as a file under a fixed name in the picture folder.
 * OptionsStore reads and writes option flags, counts and lab details in Info rows through Settings
 * and keeps a ReportOptions in step. The frmOptions window is then driven through its widgets on
 * an SQLite workstation. Store tests run on every backend, each on a fresh database and temporary
 * folder; window tests swap the file dialog for chooseFile and answer questions through the
 * message recorder.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "admin/LabPictures.h"
#include "admin/OptionsStore.h"
#include "admin/frmOptions.h"
#include "core/ReportOptions.h"
#include "core/Session.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"
#include "ui_frmOptions.h"

namespace {

// Filler bytes where byte i is (i*7 + i/251) & 0xff. For example, byte 3 is 21, and from byte 251
// on every value is shifted up by one more at each multiple of 251.
QByteArray patterned(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return b;
}

/// A readable picture of exactly `size` bytes (at least a one-pixel PNG's): a PNG of `seed`'s
/// colour, padded after its end, which readers ignore.
QByteArray pictureBytes(int size, int seed = 0) {
    // Any requested size below the encoded one-pixel PNG returns the PNG alone, so pictureBytes(0)
    // is the smallest readable picture. The same size and seed always give the same bytes, which
    // lets later checks compare a file with a freshly built copy.
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(QColor::fromRgb(static_cast<QRgb>(0x102030 * (seed + 1))));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Padding is only added when the PNG is shorter than the requested size, so the returned
    // length equals size from then on.
    if (out.size() < size) out += patterned(size - static_cast<int>(out.size()));
    return out;
}

// Creates any missing parent folders first. A failed open ends only this helper, and the test then
// fails on its reads.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file reads as empty bytes, so checking that a file exists needs
// QFile::exists rather than this.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A small JPEG, so that the windows can show it.
QByteArray jpeg(QColor colour, int w = 120, int h = 60) {
    // The JPEG format is used because the windows display what they store, and these tests check
    // the shown pixmap.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return out;
}

}  // namespace

// dir_ is declared before paths_, so the temporary folder exists before Paths::under is given its
// path, since members are built in declaration order.
class OptionsStoreTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    OptionsStoreTest() : tdb_(GetParam()), paths_(Paths::under(dir_.path())) {}
    Database& db() { return tdb_.db(); }

    QTemporaryDir dir_;
    TestDatabase tdb_;
    Paths paths_;
};

TEST_P(OptionsStoreTest, PicturesRoundTripWholeWithTheirLength) {
    // Each case stores a picture from a chosen file and checks that the Info row, its recorded
    // length and the fixed-name copy all hold the same bytes.
    LabPictures pictures(db(), paths_);
    // Twice the old 10,000-byte piece plus a remainder, exactly twice, and a single byte.
    const std::pair<LabPicture, int> cases[] = {
        {LabPicture::Monogram, 23456}, {LabPicture::DoctorSign, 20000}, {LabPicture::Heading, 0}};
    for (const auto& [picture, size] : cases) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pictureBytes(size);
        const QString chosen = dir_.filePath(QStringLiteral("chosen/scan %1.jpg").arg(size));
        writeFile(chosen, bytes);
        QString error;
        ASSERT_EQ(pictures.store(picture, chosen, &error), LabPictures::StoreResult::Stored)
            << error.toStdString();
        EXPECT_EQ(pictures.stored(picture), bytes);
        EXPECT_EQ(pictures.storedLength(picture), bytes.size());
        // The stored copy goes to the picture folder under pictureFileName of the picture, while
        // the chosen file stays untouched where it was.
        EXPECT_EQ(readFile(paths_.picture(pictureFileName(picture))), bytes);
        EXPECT_TRUE(QFile::exists(chosen)) << "the chosen file is left where it was";
    }
    // After the stores, Info row 1 carries the description "Logo".
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Description FROM Info WHERE NBR=1")).toString(),
              QStringLiteral("Logo"));

    // An empty file stores nothing.
    writeFile(dir_.filePath(QStringLiteral("empty.jpg")), {});
    // A zero-byte file is reported as EmptyFile, not Refused, and leaves the picture's stored
    // bytes empty.
    EXPECT_EQ(pictures.store(LabPicture::AttendantSign, dir_.filePath(QStringLiteral("empty.jpg")),
                             nullptr),
              LabPictures::StoreResult::EmptyFile);
    EXPECT_TRUE(pictures.stored(LabPicture::AttendantSign).isEmpty());

    // Clearing the heading nulls both Picture and FileLength in Info row 4 and deletes
    // Heading.jpg. The Monogram stored earlier keeps all its bytes.
    pictures.removeHeading();
    EXPECT_TRUE(db().scalar(QStringLiteral("SELECT Picture FROM Info WHERE NBR=4")).isNull());
    EXPECT_TRUE(db().scalar(QStringLiteral("SELECT FileLength FROM Info WHERE NBR=4")).isNull());
    EXPECT_FALSE(QFile::exists(paths_.picture(QStringLiteral("Heading.jpg"))));
    EXPECT_EQ(pictures.stored(LabPicture::Monogram).size(), 23456) << "the others stay";
}

TEST_P(OptionsStoreTest, AFileThatIsNoPictureOrTooLargeIsRefusedInWords) {
    LabPictures pictures(db(), paths_);
    // A valid logo is stored first so that each refusal can be shown to leave it in place, both in
    // the database and in LabMono.jpg.
    const QByteArray logo = pictureBytes(500, 1);
    writeFile(dir_.filePath(QStringLiteral("logo.jpg")), logo);
    ASSERT_EQ(
        pictures.store(LabPicture::Monogram, dir_.filePath(QStringLiteral("logo.jpg")), nullptr),
        LabPictures::StoreResult::Stored);
    QByteArray cut = pictureBytes(0, 2);
    // Halving a one-pixel PNG cuts it off before its end, so it no longer decodes even though it
    // starts like a PNG.
    cut.chop(cut.size() / 2);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* said;
    } refused[] = {
        {"notes.jpg", QByteArray("Results of the day, not a picture.\n"), "not a picture"},
        {"cut.png", cut, "not a picture"},
        {"huge.jpg", pictureBytes(static_cast<int>(LabPictures::kMaxFileBytes) + 1, 3),
         "at most 5 MB"},
    };
    // Each refusal message must name both the chosen file and the reason, and it must leave the
    // earlier logo in place.
    for (const auto& c : refused) {
        const QString chosen = dir_.filePath(QString::fromLatin1(c.name));
        writeFile(chosen, c.bytes);
        QString error;
        EXPECT_EQ(pictures.store(LabPicture::Monogram, chosen, &error),
                  LabPictures::StoreResult::Refused)
            << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.said))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
        EXPECT_EQ(pictures.stored(LabPicture::Monogram), logo) << c.name;
        EXPECT_EQ(readFile(paths_.picture(QStringLiteral("LabMono.jpg"))), logo) << c.name;
    }
}

TEST_P(OptionsStoreTest, ThePictureFolderAndItsFilesAreTheUsersAlone) {
    // pictureBytes(0) is the bare one-pixel PNG, the smallest file that is stored.
    writeFile(dir_.filePath(QStringLiteral("sign.png")), pictureBytes(0));
    ASSERT_EQ(
        LabPictures(db(), paths_)
            .store(LabPicture::DoctorSign, dir_.filePath(QStringLiteral("sign.png")), nullptr),
        LabPictures::StoreResult::Stored);
    const QString file = paths_.picture(QStringLiteral("Doctor.jpg"));
    // In QFile's permission flags, 0x0077 covers the read, write and execute bits for group and
    // others, so a zero result means only the owner has access.
    EXPECT_EQ(QFileInfo(paths_.pictureFolder()).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(file).permissions().toInt() & 0x0077, 0);
    // A file an older program left readable by others is narrowed at the next login.
    ASSERT_TRUE(QFile::setPermissions(file, QFileInfo(file).permissions() | QFile::ReadOther));
    LabPictures(db(), paths_).writeMissing();
    EXPECT_EQ(QFileInfo(file).permissions().toInt() & 0x0077, 0);
}

TEST_P(OptionsStoreTest, AChosenFileBearingAFixedNameLeavesEveryPictureInPlace) {
    LabPictures pictures(db(), paths_);
    const QByteArray attendant = pictureBytes(300, 1);
    writeFile(paths_.picture(QStringLiteral("LabAtt.jpg")), attendant);
    // The doctor's signature chosen from the picture folder itself, under its own fixed name.
    const QByteArray doctor = pictureBytes(500, 2);
    writeFile(paths_.picture(QStringLiteral("Doctor.jpg")), doctor);
    // The chosen path is the destination itself. Storing must leave Doctor.jpg with its bytes
    // rather than empty or deleted.
    ASSERT_EQ(pictures.store(LabPicture::DoctorSign, paths_.picture(QStringLiteral("Doctor.jpg")),
                             nullptr),
              LabPictures::StoreResult::Stored);
    EXPECT_EQ(readFile(paths_.picture(QStringLiteral("Doctor.jpg"))), doctor);
    // A chosen name inside another picture's name ("Lab" in "LabAtt") renames nothing.
    writeFile(paths_.picture(QStringLiteral("Lab.jpg")), pictureBytes(40, 3));
    ASSERT_EQ(
        pictures.store(LabPicture::Monogram, paths_.picture(QStringLiteral("Lab.jpg")), nullptr),
        LabPictures::StoreResult::Stored);
    EXPECT_EQ(readFile(paths_.picture(QStringLiteral("LabAtt.jpg"))), attendant);
    EXPECT_EQ(readFile(paths_.picture(QStringLiteral("LabMono.jpg"))), pictureBytes(40, 3));

    // A missing chosen file is reported and stores nothing.
    QString error;
    // A chosen path that does not exist gives Failed, not Refused, with an error text, and stores
    // nothing.
    EXPECT_EQ(pictures.store(LabPicture::AttendantSign, dir_.filePath(QStringLiteral("gone.jpg")),
                             &error),
              LabPictures::StoreResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(pictures.stored(LabPicture::AttendantSign).isEmpty());
}

// Two pictures are stored through the first workstation; the doctor's signature is never stored.
TEST_P(OptionsStoreTest, AnotherWorkstationGetsOnlyTheMissingPicturesWritten) {
    writeFile(dir_.filePath(QStringLiteral("logo.jpg")), pictureBytes(1234, 1));
    writeFile(dir_.filePath(QStringLiteral("sign.jpg")), pictureBytes(777, 2));
    LabPictures(db(), paths_)
        .store(LabPicture::Monogram, dir_.filePath(QStringLiteral("logo.jpg")), nullptr);
    LabPictures(db(), paths_)
        .store(LabPicture::AttendantSign, dir_.filePath(QStringLiteral("sign.jpg")), nullptr);

    // A second workstation with its own folder and database connection already has an LabAtt.jpg
    // of its own.
    QTemporaryDir other;
    const Paths otherPaths = Paths::under(other.path());
    writeFile(otherPaths.picture(QStringLiteral("LabAtt.jpg")), "its own");
    const auto db2 = tdb_.openAnother();
    // writeMissing writes a file only for a picture stored in the database whose file is absent,
    // and returns those pictures. Here that is only the Monogram; the existing LabAtt.jpg keeps
    // its content and Doctor.jpg is not created.
    const QList<LabPicture> written = LabPictures(*db2, otherPaths).writeMissing();
    EXPECT_EQ(written, QList<LabPicture>{LabPicture::Monogram});
    EXPECT_EQ(readFile(otherPaths.picture(QStringLiteral("LabMono.jpg"))), pictureBytes(1234, 1));
    EXPECT_EQ(readFile(otherPaths.picture(QStringLiteral("LabAtt.jpg"))), QByteArray("its own"));
    EXPECT_FALSE(QFile::exists(otherPaths.picture(QStringLiteral("Doctor.jpg"))));
}

TEST_P(OptionsStoreTest, PairedBoxesShareARowAndBothPrintOptionsFollowIt) {
    OptionsStore store(db());
    ReportOptions options;
    // ConsultantSignature and DoctorSign share the value in Info row 2 Valu2. Setting either one
    // rewrites that value and both ReportOptions fields that follow it.
    store.setFlag(OptionFlag::ConsultantSignature, true, options);
    EXPECT_EQ(Settings(db()).text(2, Settings::Field::Valu2), QStringLiteral("1"));
    EXPECT_TRUE(options.useDoctorSign) << "the print options follow the one stored value";
    store.setFlag(OptionFlag::DoctorSign, false, options);
    EXPECT_EQ(Settings(db()).text(2, Settings::Field::Valu2), QStringLiteral("0"));
    EXPECT_FALSE(options.consultantSignature);
    EXPECT_FALSE(options.useDoctorSign);

    // TechnicianSignature and TechnicianSign pair on row 3 Valu2 in the same way, and a
    // ReportOptions read fresh from the settings sees the change.
    store.setFlag(OptionFlag::TechnicianSignature, true, options);
    EXPECT_EQ(Settings(db()).text(3, Settings::Field::Valu2), QStringLiteral("1"));
    EXPECT_TRUE(store.flag(OptionFlag::TechnicianSign)) << "its partner shows it next time";
    EXPECT_EQ(ReportOptions::fromSettings(db()).useTechnicianSign, true);

    // Each flag is stored as "1" or "0" in its own row and field. It is turned on and then off, so
    // each of these flags ends off.
    const std::tuple<OptionFlag, int, Settings::Field> rows[] = {
        {OptionFlag::PrintHeading, 15, Settings::Field::Valu1},
        {OptionFlag::PrintDirectly, 7, Settings::Field::Valu1},
        {OptionFlag::CombinedResults, 11, Settings::Field::Valu1}};
    for (const auto& [flag, nbr, field] : rows) {
        for (bool on : {true, false}) {
            store.setFlag(flag, on, options);
            EXPECT_EQ(Settings(db()).text(nbr, field),
                      on ? QStringLiteral("1") : QStringLiteral("0"))
                << nbr;
        }
    }
    EXPECT_FALSE(options.printLabHeading);

    // Receipt copies are capped at 255, and a negative heading height is stored as 0 and copied
    // into the print options.
    store.setReceiptCopies(300);
    EXPECT_EQ(store.receiptCopies(), 255);
    store.setHeadingHeight(-5, options);
    EXPECT_EQ(store.headingHeight(), 0);
    EXPECT_EQ(options.headingHeight, 0);
}

// Printed result flags are on in a database that never stored the option; turning them off
// makes the row, and the test report follows.
TEST_P(OptionsStoreTest, ResultFlagsPrintUntilTurnedOff) {
    // A database with no row 20 reports printFlags as on. Turning the flag off creates the row,
    // and turning it on again rewrites that same row, so only one NBR=20 row exists at the end.
    OptionsStore store(db());
    ReportOptions options;
    EXPECT_TRUE(store.flag(OptionFlag::PrintFlags));
    EXPECT_TRUE(ReportOptions::fromSettings(db()).printFlags);
    store.setFlag(OptionFlag::PrintFlags, false, options);
    EXPECT_FALSE(options.printFlags);
    EXPECT_FALSE(store.flag(OptionFlag::PrintFlags));
    EXPECT_FALSE(ReportOptions::fromSettings(db()).printFlags);
    store.setFlag(OptionFlag::PrintFlags, true, options);
    EXPECT_TRUE(ReportOptions::fromSettings(db()).printFlags);
    EXPECT_EQ(CountRecords(db(), QStringLiteral("Info"), QStringLiteral("NBR=20")), 1);
}

TEST_P(OptionsStoreTest, LabInformationNeedsItsLinesAndSavesABlankExtraAsAFullStop) {
    OptionsStore store(db());
    const LabInformation before = store.LoadBasic();
    struct Case {
        LabInformation info;
        OptionsStore::SaveProblem problem;
    };
    // Checks run in the order name, address, contacts, doctor. A value of only spaces counts as
    // missing, and the empty extra line is never refused. Each refused save leaves the stored name
    // as it was.
    const Case refused[] = {
        {{" ", "Addr", "123", "", "Dr"}, OptionsStore::SaveProblem::Name},
        {{"Lab", "", "123", "", "Dr"}, OptionsStore::SaveProblem::Address},
        {{"Lab", "Addr", "  ", "", "Dr"}, OptionsStore::SaveProblem::Contacts},
        {{"Lab", "Addr", "123", "", ""}, OptionsStore::SaveProblem::Doctor},
    };
    for (Case c : refused) {
        EXPECT_EQ(store.save(c.info), c.problem);
        EXPECT_EQ(store.LoadBasic().name, before.name) << "nothing is written";
    }
    LabInformation info{" O'Brien Lab ", "Main St", "555", "", "Dr Who"};
    // A blank extra line is saved as "." and written back into the caller's struct. The name keeps
    // its surrounding spaces as typed.
    ASSERT_EQ(store.save(info), OptionsStore::SaveProblem::None);
    EXPECT_EQ(info.extra, QStringLiteral("."));
    const LabInformation after = store.LoadBasic();
    EXPECT_EQ(after.name, QStringLiteral(" O'Brien Lab ")) << "saved as typed";
    EXPECT_EQ(after.extra, QStringLiteral("."));
    EXPECT_EQ(after.consultant, QStringLiteral("Dr Who"));

    // A blank special number gives no value and stores nothing, so the text stays "0". "010" is
    // read as 10 and stored in row 13 Valu2.
    EXPECT_FALSE(store.storeSpecialNumber(QStringLiteral("   ")).has_value());
    EXPECT_EQ(store.specialNumberText(), QStringLiteral("0"));
    EXPECT_EQ(store.storeSpecialNumber(QStringLiteral("010")), 10);
    EXPECT_EQ(Settings(db()).number(13, Settings::Field::Valu2), 10);
}

// Runs the store suite once per backend from testBackends.
INSTANTIATE_TEST_SUITE_P(Backends, OptionsStoreTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

/// The options window on an SQLite workstation of its own, with every right.
class OptionsWindow : public ::testing::Test {
  protected:
    // dir_ is declared before session_, so the session's paths point at a folder that already
    // exists. The session gets all rights in sections 1 through 9 and counts each call of
    // labSpecialNumberChanged.
    OptionsWindow()
        : tdb_(Dialect::Kind::Sqlite),
          session_(Paths::under(dir_.path()), QStringLiteral("[ W ]")) {
        session_.setDatabase(tdb_.openAnother());
        for (int s = 1; s <= 9; ++s) session_.rights[s] = {true, true, true, true, true};
        session_.labSpecialNumberChanged = [this] { ++specialChanges_; };
    }
    // The window is destroyed before the session loses its database, since the window works
    // through the session.
    ~OptionsWindow() override {
        w_.reset();
        session_.setDatabase(nullptr);
    }
    // Replaces any window opened before, so calling it again shows what the new window loads from
    // the stored rows.
    frmOptions& open() {
        w_ = std::make_unique<frmOptions>(session_);
        w_->resize(1100, 720);
        w_->show();
        return *w_;
    }
    Database& db() { return tdb_.db(); }
    // Reads a stored option through the fixture's connection, from Valu1 unless a field is given.
    QString row(int nbr, Settings::Field f = Settings::Field::Valu1) {
        return Settings(db()).text(nbr, f);
    }

    QTemporaryDir dir_;
    TestDatabase tdb_;
    Session session_;
    Messages::Recorder rec_;
    std::unique_ptr<frmOptions> w_;
    int specialChanges_ = 0;
};

TEST_F(OptionsWindow, UnverifiedCardsBoxIsLastOnTheTabAndStoresRow21) {
    frmOptions& w = open();
    auto* box = w.findChild<QCheckBox*>(QStringLiteral("CheckUnverified"));
    ASSERT_NE(box, nullptr);
    // The box is checked while row 21 does not exist.
    EXPECT_TRUE(box->isChecked()) << "without the row, unverified cards print as before";
    // Below every box the tab had, so none of them moved.
    w.ui->tab1Layout->activate();
    EXPECT_GT(box->y(), w.ui->Frame3->geometry().bottom());
    // A screenshot of the first tab is saved only when CLINLAB_SCREENSHOT_DIR is set.
    if (const QByteArray dir = qgetenv("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        w.ui->SST->setCurrentWidget(w.ui->Tab1);
        w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/options.png"));
    }
    // Each click stores at once: off writes "0" and on writes "1". A third click turns it off
    // again, and a newly opened window loads the box unchecked.
    box->click();
    EXPECT_EQ(row(21), QStringLiteral("0"));
    box->click();
    EXPECT_EQ(row(21), QStringLiteral("1"));
    box->click();
    open();
    EXPECT_FALSE(w_->findChild<QCheckBox*>(QStringLiteral("CheckUnverified"))->isChecked());
}

TEST_F(OptionsWindow, LoadsTheBoxesAndKeepsThePrintOptionsInStepBoxByBox) {
    // Row 3 Valu2, row 7 and row 8 are preset before opening, so the window must load them. 1200
    // for the heading height comes from the fixture database, since nothing here sets row 16.
    db().exec(QStringLiteral("UPDATE Info SET Valu2='1' WHERE NBR=3"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='1' WHERE NBR=7"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='3' WHERE NBR=8"));
    frmOptions& w = open();
    EXPECT_EQ(w.ui->SST->currentIndex(), 0);
    EXPECT_TRUE(w.ui->Check2->isChecked());
    EXPECT_TRUE(w.ui->Check3->isChecked());
    EXPECT_FALSE(w.ui->Check1->isChecked());
    EXPECT_TRUE(w.ui->Check5->isChecked());
    EXPECT_EQ(w.ui->Text6->text(), QStringLiteral("1200"));
    EXPECT_EQ(w.ui->Text8->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.ui->Text8->isEnabled());
    EXPECT_TRUE(session_.reportOptions.loaded);
    EXPECT_TRUE(session_.reportOptions.technicianSignature);
    EXPECT_EQ(session_.reportOptions.headingHeight, 1200);

    // Check3 on another tab stores its state in the row Check2 shares: both show it.
    w.ui->SST->setCurrentIndex(1);
    w.ui->Check3->click();
    EXPECT_EQ(row(3, Settings::Field::Valu2), QStringLiteral("0"));
    EXPECT_FALSE(w.ui->Check2->isChecked());
    EXPECT_FALSE(session_.reportOptions.technicianSignature);
    EXPECT_FALSE(session_.reportOptions.useTechnicianSign);
    w.ui->SST->setCurrentIndex(0);
    // Check1 writes row 2 Valu2, so Check6, which shows the same row, turns on with it.
    w.ui->Check1->click();
    EXPECT_EQ(row(2, Settings::Field::Valu2), QStringLiteral("1"));
    EXPECT_TRUE(w.ui->Check6->isChecked());
    EXPECT_TRUE(session_.reportOptions.consultantSignature);

    // One step of the spin box adds 100 and stores it at once in row 16 and the session's print
    // options. A value above the limit is stored as kMaxHeadingHeight.
    w.ui->UpDown1->stepUp();
    EXPECT_EQ(w.ui->Text6->text(), QStringLiteral("1300"));
    EXPECT_EQ(row(16), QStringLiteral("1300"));
    EXPECT_EQ(session_.reportOptions.headingHeight, 1300);
    w.ui->UpDown1->setValue(99999);
    EXPECT_EQ(row(16), QString::number(OptionsStore::kMaxHeadingHeight));

    // Turning Check4 off stores "0" in row 7 and disables Text8, UpDown3 and Label6; turning it on
    // again enables them.
    w.ui->Check4->click();
    EXPECT_EQ(row(7), QStringLiteral("0"));
    EXPECT_FALSE(w.ui->Text8->isEnabled());
    EXPECT_FALSE(w.ui->UpDown3->isEnabled());
    EXPECT_FALSE(w.ui->Label6->isEnabled());
    w.ui->Check4->click();
    // Stepping from 3 stores 4 in row 8, and 1000 is shown capped at 255. None of these changes
    // raises a message box.
    w.ui->UpDown3->stepUp();
    EXPECT_EQ(row(8), QStringLiteral("4"));
    w.ui->UpDown3->setValue(1000);
    EXPECT_EQ(w.ui->Text8->text(), QStringLiteral("255"));
    EXPECT_TRUE(rec_.records().isEmpty());
}

TEST_F(OptionsWindow, GeneralTabSavesWithItsChecksAndDiscardsUnsavedTyping) {
    frmOptions& w = open();
    // The save and clear buttons are shown only while the third tab is current.
    EXPECT_TRUE(w.ui->WanButton1->isHidden());
    w.ui->SST->setCurrentIndex(2);
    EXPECT_FALSE(w.ui->WanButton1->isHidden());
    EXPECT_FALSE(w.ui->WanButton3->isHidden());
    const QString storedName = row(1);

    w.ui->Text1->setText(QStringLiteral("Typed but not saved"));
    w.ui->SST->setCurrentIndex(0);
    EXPECT_TRUE(w.ui->WanButton1->isHidden());
    // Coming back to the tab reloads Text1 from row 1, so unsaved typing is lost.
    w.ui->SST->setCurrentIndex(2);
    EXPECT_EQ(w.ui->Text1->text(), storedName);

    w.ui->WanButton3->click();  // "Clear" stores nothing
    EXPECT_TRUE(w.ui->Text1->text().isEmpty());
    EXPECT_EQ(row(1), storedName);
    // With the boxes cleared, the first check to fail is the lab name, shown as a Critical box
    // titled "Lab Name".
    w.ui->WanButton1->click();
    EXPECT_EQ(rec_.last().text, QStringLiteral("Enter Name of Clinical Laboratory, Please."));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Lab Name"));
    EXPECT_EQ(rec_.last().icon, Messages::Icon::Critical);

    w.ui->Text1->setText(QStringLiteral("City Lab"));
    w.ui->Text2->setText(QStringLiteral("1 Main St"));
    w.ui->Text3->setText(QStringLiteral("555-0100"));
    w.ui->WanButton1->click();
    // The save still stops at the missing doctor, yet the blank extra line has already been filled
    // with ".".
    EXPECT_EQ(rec_.last().text, QStringLiteral("Enter Name of Doctor, Please."));
    EXPECT_EQ(w.ui->Text4->text(), QStringLiteral(".")) << "the blank extra line is filled first";
    w.ui->Text5->setText(QStringLiteral("Dr A"));
    w.ui->WanButton1->click();
    EXPECT_EQ(rec_.last().text, QStringLiteral("Information saved."));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Saved"));
    EXPECT_EQ(rec_.last().icon, Messages::Icon::Information);
    EXPECT_EQ(row(1), QStringLiteral("City Lab"));
    EXPECT_EQ(row(5), QStringLiteral("."));
}

TEST_F(OptionsWindow, SpecialNumberIsStoredWhenTheBoxLosesTheFocus) {
    frmOptions& w = open();
    w.ui->SST->setCurrentIndex(1);
    w.ui->Text7->setFocus();
    w.ui->Text7->clear();
    // The box drops the x as it is typed, leaving "10".
    QTest::keyClicks(w.ui->Text7, QStringLiteral("1x0"));
    EXPECT_EQ(w.ui->Text7->text(), QStringLiteral("10"));
    w.ui->Text1->setFocus();
    w.ui->Text7->clearFocus();
    QCoreApplication::processEvents();
    // Focus changes need an active window offscreen; the handler runs on the focus-out event.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(w.ui->Text7, &out);
    EXPECT_EQ(session_.labSpecialNumber, 10);
    EXPECT_EQ(row(13, Settings::Field::Valu2), QStringLiteral("10"));
    EXPECT_GE(specialChanges_, 1);

    // A cleared box changes nothing stored, and the menu is still brought in line.
    const int before = specialChanges_;
    // A cleared box leaves row 13 at 10, but labSpecialNumberChanged is still called once.
    w.ui->Text7->clear();
    QCoreApplication::sendEvent(w.ui->Text7, &out);
    EXPECT_EQ(row(13, Settings::Field::Valu2), QStringLiteral("10"));
    EXPECT_EQ(specialChanges_, before + 1);
}

TEST_F(OptionsWindow, BrowsingStoresAndShowsAPictureAndACancelChangesNothing) {
    frmOptions& w = open();
    // chooseFile stands in for the file dialog. An empty path acts as a cancel, which shows no
    // message, stores nothing and leaves the doctor image blank.
    w.chooseFile = [] { return QString(); };
    w.ui->Command3->click();
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_TRUE(db().scalar(QStringLiteral("SELECT Picture FROM Info WHERE NBR=2")).isNull());
    EXPECT_FALSE(QFile::exists(session_.paths().picture(QStringLiteral("Doctor.jpg"))));
    EXPECT_TRUE(w.ui->ImgDoctor->pixmap().isNull());

    const QString chosen = dir_.filePath(QStringLiteral("signature.jpg"));
    writeFile(chosen, jpeg(Qt::darkBlue));
    w.chooseFile = [chosen] { return chosen; };
    // A valid JPEG is stored as Doctor.jpg and shown at once, with no message box.
    w.ui->Command3->click();
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_FALSE(w.ui->ImgDoctor->pixmap().isNull());
    EXPECT_EQ(readFile(session_.paths().picture(QStringLiteral("Doctor.jpg"))), readFile(chosen));

    // A text file named .jpg is refused in words; the stored signature stays.
    const QString text = dir_.filePath(QStringLiteral("notes.jpg"));
    writeFile(text, "not a picture");
    w.chooseFile = [text] { return text; };
    // The refusal is one Critical box starting with the file's name, and Doctor.jpg keeps the
    // earlier signature.
    w.ui->Command3->click();
    ASSERT_EQ(rec_.records().size(), 1);
    EXPECT_EQ(rec_.last().icon, Messages::Icon::Critical);
    EXPECT_TRUE(rec_.last().text.startsWith(QStringLiteral("notes.jpg is not a picture")))
        << rec_.last().text.toStdString();
    EXPECT_EQ(readFile(session_.paths().picture(QStringLiteral("Doctor.jpg"))), readFile(chosen));
    rec_.clear();
    w.chooseFile = [chosen] { return chosen; };

    // "Restore Data Images" writes a deleted file back.
    QFile::remove(session_.paths().picture(QStringLiteral("Doctor.jpg")));
    // Restoring writes back from the database the file deleted just before.
    w.ui->WanButton2->click();
    EXPECT_EQ(readFile(session_.paths().picture(QStringLiteral("Doctor.jpg"))), readFile(chosen));

    // Removing the heading asks first; No keeps it.
    writeFile(chosen, jpeg(Qt::red, 600, 80));
    // Command12 stores the chosen file, overwritten with a wider red JPEG, as the heading.
    w.ui->Command12->click();
    ASSERT_FALSE(w.ui->ImgHead->pixmap().isNull());
    // answerNext sets the reply to the next question. No keeps the heading, and Yes clears both
    // the image and Heading.jpg.
    rec_.answerNext(false);
    w.ui->WanButton4->click();
    EXPECT_EQ(rec_.last().text, QStringLiteral("Are you sure to delete this image title?"));
    EXPECT_FALSE(w.ui->ImgHead->pixmap().isNull());
    rec_.answerNext(true);
    w.ui->WanButton4->click();
    EXPECT_TRUE(w.ui->ImgHead->pixmap().isNull());
    EXPECT_FALSE(QFile::exists(session_.paths().picture(QStringLiteral("Heading.jpg"))));
}

TEST_F(OptionsWindow, WithoutEditAndSaveOnlyTheUngatedControlsWork) {
    // In the general section only the first two rights are granted.
    session_.rights[SectGeneral] = {true, true, false, false, false};
    frmOptions& w = open();
    // Every control here must be disabled by the missing rights, and each one's object name is
    // printed if it is not.
    for (QWidget* gated : std::initializer_list<QWidget*>{
             w.ui->Check3, w.ui->Check5, w.ui->Check6, w.ui->Command9, w.ui->Command3,
             w.ui->Command4, w.ui->Command12, w.ui->WanButton1, w.ui->WanButton2})
        EXPECT_FALSE(gated->isEnabled()) << gated->objectName().toStdString();
    // These controls stay enabled under the same rights.
    for (QWidget* open :
         std::initializer_list<QWidget*>{w.ui->Check1, w.ui->Check2, w.ui->Check7, w.ui->Check4,
                                         w.ui->WanButton4, w.ui->Text7, w.ui->WanButton6})
        EXPECT_TRUE(open->isEnabled()) << open->objectName().toStdString();

    // "Close" only hides: the boxes stay for the test report.
    w.ui->WanButton6->click();
    // Closing only hides the window, so it is still there afterwards.
    EXPECT_TRUE(w.isHidden());
}
