// Precompiled header: the Qt headers nearly every translation unit includes.
#pragma once
#ifdef __cplusplus
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QList>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QVariant>
#include <QtCore/QDateTime>
#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>
#include <functional>
#endif
