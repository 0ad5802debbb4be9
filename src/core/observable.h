#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Non-template carrier of the change signal (moc cannot process templates).
class ObservableSignal : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// A process-wide value that widgets and services listen to.
// set() notifies only when the value really changes; listeners are bound to a context
// object and disappear with it, so a destroyed page is never called back.
template<typename T>
class Observable
{
public:
    Observable() = default;
    explicit Observable(T initial) : m_value(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    // Returns whether the value changed (and listeners were told).
    bool set(T value)
    {
        if (m_value == value)
            return false;
        m_value = std::move(value);
        Q_EMIT m_signal.changed();
        return true;
    }

    // Tells listeners again without a change (for values mutated in place).
    void notify() { Q_EMIT m_signal.changed(); }

    // fn(value) runs after each change while context lives.
    QMetaObject::Connection listen(const QObject *context, std::function<void(const T &)> fn) const
    {
        return QObject::connect(&m_signal, &ObservableSignal::changed, context,
                                [this, fn = std::move(fn)] { fn(m_value); });
    }

    // A listener without an argument.
    QMetaObject::Connection listen(const QObject *context, std::function<void()> fn) const
    {
        return QObject::connect(&m_signal, &ObservableSignal::changed, context, std::move(fn));
    }

    ObservableSignal *signal() const { return &m_signal; }

private:
    T m_value{};
    mutable ObservableSignal m_signal;
};
