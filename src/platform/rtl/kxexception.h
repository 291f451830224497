// Exceptions of the program. Every failure that reaches a window is an
// Exception with a user-readable message; EAbort is the silent abort that ends
// an operation which has already told the user why (openers ignore it).
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(const QString &message) : m_message(message), m_utf8(message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// Ends the current operation silently.
[[noreturn]] inline void Abort() { throw EAbort(); }
