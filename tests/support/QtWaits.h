// How the window tests wait: for a condition, never for a time. The one limit is a hang guard
// far above what a loaded machine or a sanitizer build needs; a wait ends as soon as its
// condition holds, so a quiet machine is not slowed by it.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace quandrel::test {

// Every QTRY wait, window exposure and child process wait of the Qt tests.
inline constexpr int kWaitMs = 300000;

}  // namespace quandrel::test

#define QUANDREL_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::quandrel::test::kWaitMs)
#define QUANDREL_TRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, ::quandrel::test::kWaitMs)

// Runs what is queued when it is called: posted events, and every 0-ms timer started before it
// (such a timer fires on each turn of the event loop, in the order of starting, so it has come
// round by the time a later one has come round twice). A macro, as QTRY fails the test function.
#define QUANDREL_RUN_QUEUED_EVENTS()                                                                                   \
    do {                                                                                                               \
        QCoreApplication::sendPostedEvents();                                                                          \
        QTimer quandrelLater;                                                                                          \
        int quandrelTurns = 0;                                                                                         \
        QObject::connect(&quandrelLater, &QTimer::timeout, [&quandrelTurns] { ++quandrelTurns; });                     \
        quandrelLater.start(0);                                                                                        \
        QUANDREL_TRY_VERIFY(quandrelTurns >= 2);                                                                       \
    } while (false)
