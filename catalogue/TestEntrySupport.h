#pragma once

// Pieces the catalogue editor's source files share; not for use outside the window.

#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "catalogue/Catalogue.h"
#include "db/DbError.h"
#include "ui/LoadingStep.h"

namespace testentry {

// Heading grid columns.
enum { HCode, HHsno, HHeading, HHpno };
// Parameter grid columns.
enum { PCode, PHsno, PDsno, PDes, PUnit, PResult, PRange, PDpno };
// Range grid columns.
enum {
    RRid,
    RSex,
    RAgeFrom,
    RAgeTo,
    RAgeUnit,
    RLow,
    RHigh,
    RCritLow,
    RCritHigh,
    RPlausLow,
    RPlausHigh,
    RText
};
// Test list columns after FillGrid's serial column.
enum { LHid = 1, LHeadName, LMsno, LSno, LCode, LName, LPop };

inline const char* const kReportHeadingsSql =
    "Select HID, HeadName from TestRepHeading order by HID";

inline QString numberCell(long long n) {
    return n > 0 ? QString::number(n) : QString();
}

inline QStringList headingCells(const HeadingRow& h) {
    return {h.code, numberCell(h.hsno), h.heading, numberCell(h.hpno)};
}

inline QStringList parameterCells(const ParameterRow& p) {
    return {p.code,  numberCell(p.hsno), numberCell(p.dsno), p.des, p.unit, p.result,
            p.range, numberCell(p.dpno)};
}

inline QString priceText(double price) {
    return QString::number(price, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

inline bool isEnterKey(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int k = static_cast<QKeyEvent*>(event)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

}  // namespace testentry
