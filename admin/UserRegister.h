#pragma once

#include <QList>
#include <QString>

#include "core/Session.h"

class Database;

/// The users and their rights without a window. A password never leaves this class: the list
/// has no password column, and a typed password is stored as its hash.
class UserRegister {
  public:
    struct User {
        int id = 0;  // 0: take the next number
        QString name;
        QString address;
        QString phone;
        /// Empty keeps a stored user's password; a new user with an empty box gets the empty
        /// password.
        QString password;
    };

    enum class SaveStatus { Saved, NameMissing, NameTaken, PasswordMissing, PasswordNotConfirmed };
    struct SaveResult {
        SaveStatus status;
        int id = 0;
    };

    enum class DeleteStatus { Deleted, OwnAccount, NotStored };

    explicit UserRegister(Database& db) : db_(db) {}

    /// The user list's query: number, name, address, phone; never the password.
    static QString listSql();
    int nextNumber();

    /// Stores the user ("ABC" and "00" for an empty address and phone) and makes sure he owns
    /// his nine rights rows; refuses a name another user already has, as log-in could then
    /// tell neither apart.
    SaveResult save(const User& user);
    /// Removes the user and his rights rows together; the logged-in user cannot remove himself.
    DeleteStatus remove(int id, int loggedInId);

    /// Creates the user's missing rights rows, every flag 0.
    void addRights(int id);
    /// Writes the nine sections' flags as 1 or 0, creating missing rows first.
    void saveRights(int id, const SectionRights& rights);

    /// The logged-in user's own name and password; refuses a confirmation that differs from
    /// the password, an empty password and a name another user has. On success the session
    /// takes the new name and the new hash.
    SaveStatus changeOwnLogin(Session& session, const QString& name, const QString& password,
                              const QString& confirmation);

  private:
    bool nameTaken(const QString& name, int exceptId);
    void addRightsRows(int id);
    Database& db_;
};
