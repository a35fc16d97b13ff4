/*
 * Hashes passwords with libsodium's Argon2id string form, tells such hashes from plain text by
 * their prefix, and checks a typed password against either kind. Every function that calls into
 * libsodium first runs the once-only initialisation. hashPlainPasswords sweeps table usr and
 * replaces each remaining plain-text password with its hash.
 */
#include "Passwords.h"

#include <sodium.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <stdexcept>

#include "db/Database.h"

namespace Passwords {
namespace {

void ensureSodium() {
    // The static runs sodium_init only on the first call; a failed result is kept, so every later
    // call throws as well.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

QString hash(const QString& password) {
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Not enough memory to hash the password");
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX));
}

bool matches(const QString& stored, const QString& typed) {
    // A plain-text value matches only identical text and needs no libsodium call.
    if (!isHash(stored)) return stored == typed;
    ensureSodium();
    const QByteArray hashed = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

}  // namespace Passwords

int Passwords::hashPlainPasswords(Database& db) {
    QList<QPair<long long, QString>> plain;
    {
        // The matching rows are read in full and the query's scope is closed before any update
        // runs.
        QSqlQuery q = db.query(QStringLiteral("SELECT USRID, PW FROM usr WHERE PW IS NOT NULL"));
        while (q.next())
            if (!isHash(q.value(1).toString()))
                plain.append({q.value(0).toLongLong(), q.value(1).toString()});
    }
    if (plain.isEmpty()) return 0;
    Transaction tx = db.transaction(true);
    for (const auto& [id, password] : plain)
        // Only a value still plain is replaced: a login may have hashed it meanwhile.
        db.exec(QStringLiteral("UPDATE usr SET PW=? WHERE USRID=? AND PW=?"),
                {hash(password), id, password});
    tx.commit();
    // This counts the plain values found; a row that a login hashed meanwhile still counts, though
    // its update changed nothing.
    return static_cast<int>(plain.size());
}
