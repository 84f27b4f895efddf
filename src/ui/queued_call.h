// A call from another thread brought onto a QObject's thread: queued there, and dropped when the
// object is gone by then. The transmitter thread reports its end through it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace tellur::ui {

template <class Arg> std::function<void(Arg)> queuedOnto(QObject* context, std::function<void(Arg)> call)
{
    QPointer<QObject> guard(context);
    return [guard, call = std::move(call)](Arg value) {
        if (QObject* c = guard.data())
            QMetaObject::invokeMethod(
                c,
                [guard, call, value] {
                    if (guard)
                        call(value);
                },
                Qt::QueuedConnection);
    };
}

} // namespace tellur::ui
