#pragma once

#include "db/DbError.h"

/// Runs one step of filling a window; a database failure leaves that part of the window empty
/// and the next step runs. Only for display: a step that writes reports its error instead.
template <class F>
void ignoringErrors(F&& step) {
    try {
        step();
    } catch (const DbError&) {
    }
}
