/*
 * Blocks a test until a QCoro task ends. wait() starts a drive coroutine that awaits the task and
 * writes its value or exception, plus a done flag, through pointers into wait()'s own locals, and
 * then quits the nested loop. When the task completes at once, done is already true and the loop
 * is skipped. Otherwise a timer bounds the loop, and wait() throws when the task still has not
 * finished.
 */
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a task to its end on a nested event loop and returns its result, rethrowing its
// exception (QCoro's own waitFor loses exceptions and then never returns).
namespace zvtest {

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error,
                    bool *done, QEventLoop *loop)
{
    try {
        // The result is held in a std::optional, so T needs no default constructor.
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done,
                               QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

template<typename T>
T wait(QCoro::Task<T> task, int timeoutMs = 60000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::driveVoid(std::move(task), &error, &done, &loop);
        // QEventLoop::exec() clears any earlier quit(), so a quit() issued before exec() would be
        // lost; checking done avoids waiting out the whole time-out in that case.
        if (!done) {
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (error)
            std::rethrow_exception(error);
        if (!done)
            throw std::runtime_error("task did not finish in time");
    } else {
        std::optional<T> result;
        auto runner = detail::drive(std::move(task), &result, &error, &done, &loop);
        if (!done) {
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The error is checked before done: a task that threw also sets done, and its exception is
        // what the test should see.
        if (error)
            std::rethrow_exception(error);
        if (!done)
            throw std::runtime_error("task did not finish in time");
        return std::move(*result);
    }
}

} // namespace zvtest
