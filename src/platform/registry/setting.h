// One stored value of the settings store, typed: its key, its name and the
// default that a missing value, or one of another type, gives. The values of
// the program's key table (core/settingskeys.h) and of the editor control's
// dialogs are read and written through it instead of a key opened by hand.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where a value is stored: its key and its name, whatever its type.
struct TkxSettingPlace
{
    QString Key;
    QString Name;

    // Whether a value of that name is stored (of any type).
    bool Exists() const;
};

// A read never creates the key; a write does. Types: int, bool, QString (an
// empty text reads as the default), QStringList (a text of lines each ended
// by CR LF) and QByteArray (binary).
template <typename T>
struct TkxSetting : TkxSettingPlace
{
    T Default{};

    T Read() const;
    // False when the key cannot be opened.
    bool Write(const T &value) const;
};

extern template struct TkxSetting<int>;
extern template struct TkxSetting<bool>;
extern template struct TkxSetting<QString>;
extern template struct TkxSetting<QStringList>;
extern template struct TkxSetting<QByteArray>;
