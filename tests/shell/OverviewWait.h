// For tests of the overview's junk figure: lets queued continuations run until the overview
// shows a figure or 20 s have passed.
#pragma once

#include "shell/OverviewViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <optional>

namespace hl::test {

inline std::optional<qint64> waitForJunk(OverviewViewModel* vm)
{
    QElapsedTimer clock;
    clock.start();
    while (!vm->junkBytes() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return vm->junkBytes();
}

}  // namespace hl::test
