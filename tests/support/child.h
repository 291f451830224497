// A named child of a window or dialog, for the tests that drive forms by
// their object names. Header only.
#pragma once

#include <QObject>
#include <QString>

namespace kxtest {

// A test that names a child the form does not have stops there.
template <class T>
T *child(const QObject &parent, const QString &name)
{
    T *found = parent.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

template <class T>
T *child(const QObject *parent, const QString &name)
{
    return child<T>(*parent, name);
}

} // namespace kxtest
