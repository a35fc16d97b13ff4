/*
 * Applies the Westgard multirule to z-scores. acrossRuns checks one level's new value against that
 * level's latest earlier values, withinRun compares the levels of one run with each other, and
 * evaluate ORs both results for each level. One name table serves both names and parse, so written
 * names follow the bit order and parse accepts exactly those spellings. rejects counts every bit
 * except the 1-2s warning as a rejection.
 */
#include "Westgard.h"

#include <QStringList>
#include <array>
#include <cmath>

namespace Westgard {

namespace {

struct Named {
    Rule rule;
    const char* name;
};
constexpr std::array<Named, 6> kNames{{{Warning12s, "1-2s"},
                                       {Reject13s, "1-3s"},
                                       {Reject22s, "2-2s"},
                                       {RejectR4s, "R-4s"},
                                       {Reject41s, "4-1s"},
                                       {Reject10x, "10-x"}}};

// Returns 1 above +limit, -1 below -limit and 0 otherwise; a value exactly on the limit counts as
// within, so z = 2.0 breaks no 2 SD rule.
int side(double z, double limit) {
    return z > limit ? 1 : z < -limit ? -1 : 0;
}

/// Whether the last `n` values of `series` (the newest included) lie beyond `limit` on one side.
bool lastBeyond(const QList<double>& series, qsizetype n, double limit) {
    // All n values must share the newest value's side. With limit 0, only a z of exactly 0 breaks
    // a 10-x run.
    if (series.size() < n) return false;
    const int first = side(series.at(series.size() - 1), limit);
    if (first == 0) return false;
    for (qsizetype i = series.size() - n; i < series.size(); ++i)
        if (side(series.at(i), limit) != first) return false;
    return true;
}

}  // namespace

QString names(Rules rules) {
    QStringList out;
    for (const Named& n : kNames)
        if (rules & n.rule) out << QLatin1String(n.name);
    return out.join(QLatin1Char(';'));
}

Rules parse(const QString& text) {
    Rules rules = 0;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        for (const Named& n : kNames)
            if (part.trimmed() == QLatin1String(n.name)) rules |= n.rule;
    return rules;
}

bool rejects(Rules rules) {
    return (rules & ~static_cast<Rules>(Warning12s)) != 0;
}

Rules acrossRuns(const QList<double>& earlier, double z) {
    // Keeps at most the nine latest earlier values, so the series with z appended holds up to ten,
    // the longest span 10-x needs.
    QList<double> series = earlier.mid(std::max<qsizetype>(0, earlier.size() - 9));
    series << z;
    Rules rules = 0;
    if (std::abs(z) > 2) rules |= Warning12s;
    if (std::abs(z) > 3) rules |= Reject13s;
    if (lastBeyond(series, 2, 2)) rules |= Reject22s;
    if (lastBeyond(series, 4, 1)) rules |= Reject41s;
    if (lastBeyond(series, 10, 0)) rules |= Reject10x;
    return rules;
}

QList<Rules> withinRun(const QList<std::optional<double>>& run) {
    QList<Rules> out(run.size(), 0);
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (!run.at(i)) continue;
        const int mine = side(*run.at(i), 2);
        if (mine == 0) continue;
        for (qsizetype j = 0; j < run.size(); ++j) {
            if (j == i || !run.at(j)) continue;
            const int other = side(*run.at(j), 2);
            // Each level compares itself with every other level. Levels at z 2.5 and -2.4 both get
            // R-4s; levels at 2.5 and 2.1 both get 2-2s.
            if (other == mine) out[i] |= Reject22s;
            if (other == -mine) out[i] |= RejectR4s;
        }
    }
    return out;
}

QList<Rules> evaluate(const QList<QList<double>>& earlier,
                      const QList<std::optional<double>>& run) {
    QList<Rules> out = withinRun(run);
    for (qsizetype i = 0; i < run.size(); ++i)
        if (run.at(i)) out[i] |= acrossRuns(earlier.value(i), *run.at(i));
    return out;
}

}  // namespace Westgard
