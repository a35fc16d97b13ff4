#pragma once

// A database on each back end, a workstation folder of its own, a logged-in administrator and
// recorded messages: what the administrator and password window tests share.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/Session.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"

class frmAdmin;

class UserWindowTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    UserWindowTest();
    ~UserWindowTest() override;

    Database& db() { return tdb_.db(); }
    int count(const QString& sql, const QVariantList& values = {});
    QString storedPassword(int id);

    /// Types `password` into the administrator box and presses Enter.
    static void adminLogin(frmAdmin& w, const QString& password);
    /// Switches to the rights tab and chooses the user with number `id`.
    static void chooseUser(frmAdmin& w, int id);

    QTemporaryDir home_;
    TestDatabase tdb_;
    Session session_;
    Messages::Recorder messages_;
    int adminId_ = 0;
};
