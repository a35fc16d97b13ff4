#pragma once

#include <QList>
#include <QString>

#include "reports/engine/Renderer.h"

class Database;
class Paths;

/// The cards of an invoice laid out as the test report window prints them with the stored
/// options ("Combined Report", "Print Test having results only" and the print options): the
/// combined card when it is on, otherwise one card per type A test and one per other report
/// type the invoice has. Throws report::ReportError ("No record to print." for an invoice
/// without its patient and doctor rows) and DbError.
QList<report::RenderedReport> invoiceCards(Database& db, const Paths& paths, long long invNo,
                                           const QString& workstation);
