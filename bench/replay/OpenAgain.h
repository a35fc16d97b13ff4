#pragma once

#include <QApplication>
#include <QMdiArea>
#include <QString>

#include "bench/replay/ActionMeasure.h"
#include "ui/WindowRegistry.h"

/// A window opened again after its Close, through the window registry, until the area has
/// painted it. The caller registers the window built anew each time (registerWindow) or kept
/// and loaded again (registerKeptWindow), so the two figures stand side by side. A list is
/// replayed raw as far as `rowsPerResult` rows (all when -1), what the window reads before it
/// paints.
inline void measureOpenAgain(benchmark::State& state, ActionMeasure& m, WindowRegistry& registry,
                             const QString& name, int rowsPerResult = -1) {
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    registry.setArea(&area);
    auto close = [&] {
        closeWindowFrame(registry.find(name));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    registry.show(name);
    QApplication::processEvents();
    close();
    for (auto _ : state) {
        m.runPainted(state, [&] {
            registry.show(name);
            QApplication::processEvents();
            return static_cast<QWidget*>(&area);
        });
        close();
        m.replay(rowsPerResult);
    }
    m.report(state);
    registry.discardAll();
    registry.setArea(nullptr);
}
