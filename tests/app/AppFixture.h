#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <memory>

#include "app/frmLogin.h"
#include "app/frmMD.h"
#include "app/frmMain.h"
#include "ui/Messages.h"
#include "core/Session.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLogin.h"
#include "ui_frmMain.h"

/// A workstation of its own under a temporary CLINLAB_HOME: the main window with the login,
/// the embedded database the default server name points to, and recorded message boxes.
class AppFixture : public ::testing::Test {
  protected:
    AppFixture();
    ~AppFixture() override;

    /// The database the login will open (created with the schema on first use).
    Database& db();
    /// A user with the rights given per section as five letters of "VSEDR" (absent = none).
    void addUser(int id, const QString& name, const QString& password,
                 const QMap<int, QString>& rights = {});
    /// Every right in every section.
    static QMap<int, QString> allRights();

    frmLogin* showLogin();
    frmLogin* login() const;
    frmMain* home() const;
    /// Types name and password into the login window and presses the login button.
    void pressLogin(const QString& name, const QString& password);
    /// Logs in a user with the given rights and returns the home screen.
    frmMain* loginWith(const QMap<int, QString>& rights);
    /// Registers a window that records that it was opened.
    void registerProbe(const QString& name);
    QString fileText(const char* file) const;
    void writeFile(const char* file, const QByteArray& bytes) const;

    QTemporaryDir dir_;
    Session session_;
    WindowRegistry registry_;
    std::unique_ptr<frmMD> md_;
    Messages::Recorder rec_;
    QList<QUrl> openedUrls_;
    int endCalls_ = 0;
    QStringList opened_;

  private:
    std::unique_ptr<Database> db_;
};

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
