#pragma once

// A blood count of 23 parameters as an ASTM (LIS2-A2) message, an instrument with its code map,
// and invoices to place results on.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "instruments/InstrumentStore.h"

class Database;

/// The 23 codes the instrument sends, in order; parameter n of test CBC is code n.
QStringList bloodCountCodes();
/// Catalogue: CBC (23 parameters, WBC with a range 4.0 - 11.0), GLU (1 parameter);
/// invoices 1001 (CBC), 1002 (GLU), 1003 (CBC, cancelled).
void addBloodCountLab(Database& db);
/// Instrument HemaOne (ASTM, TCP) with the CBC map; `port` is stored as given.
analyzers::Instrument addHemaOne(Database& db, int port = 5100);
/// Records of one message: the 23 counts of `sample` (WBC 12.5, above its range) and, when
/// asked, an unmapped code in the same order and one result of an unknown sample.
QByteArray bloodCountMessage(const QString& sample, bool withStrays = false);
/// The records as an instrument sends them over LIS1-A: ENQ, one frame per record, EOT.
QList<QByteArray> lis1Frames(const QByteArray& records);
QString resultOf(Database& db, long long invNo, const QString& code, int dsno);
QString flagOf(Database& db, long long invNo, const QString& code, int dsno);
