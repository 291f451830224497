// TkxConnectionManager: the program-wide registry of the open connections
// (session id -> colours and names) and of the windows bound to them (window
// FormID -> session id). Every connection combo box, task tab and colour panel
// paints a connection in the colour the user chose at logon by asking it.
#pragma once

#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QHash>
#include <QString>

// An argument that a routine refuses (the registry's empty names).
class EArgumentException : public Exception
{
public:
    using Exception::Exception;
};

struct TkxConnectionData
{
    TColor BackgroundColor = clBtnFace;
    TColor ForegroundColor = clBtnText;
    QString UserName;
    QString DatabaseName;
    QString Schema;
    qint32 SessionId = 0;
};

struct TkxWindowData
{
    qint32 SelfHandle = 0;
    qint32 SessionId = 0;
};

class TkxConnectionManager
{
public:
    TkxConnectionManager() = default;
    TkxConnectionManager(const TkxConnectionManager &) = delete;
    TkxConnectionManager &operator=(const TkxConnectionManager &) = delete;

    // Registers a connection and binds the window to it. Throws
    // EArgumentException when the user, database or schema is empty (nothing
    // is changed then). A known session keeps its first colours.
    void AddConnection(qint32 i_nHandle, qint32 i_nSessionID, const QString &i_sUser,
                       const QString &i_sDatabase, const QString &i_sSchema, TColor i_wBackgroundColor);
    // Binds a window to a session unless it is bound already.
    void AddHandle(qint32 i_nHandle, qint32 i_nSessionID);
    void RemoveHandle(qint32 i_nHandle);
    void RemoveConnection(qint32 i_nHandle, qint32 i_nSessionID);
    // Rebinds a window to another session (binds it when it was not bound).
    void ChangeSessionID(qint32 i_nHandle, qint32 i_nSessionID);

    qint32 GetSessionID(qint32 i_nHandle) const;
    TColor GetBackgroundColor(qint32 i_nSessionID) const;
    TColor GetForegroundColor(qint32 i_nSessionID) const;
    bool HasConnection(qint32 i_nSessionID) const { return FConnectionDictionary.contains(i_nSessionID); }
    int ConnectionCount() const { return int(FConnectionDictionary.size()); }
    int WindowCount() const { return int(FWindowDictionary.size()); }

    // The text colour for a background colour: each of red, green and blue
    // minus 0x60, wrapping below zero.
    static TColor GetInvertColor(TColor i_wColor);

private:
    QHash<qint32, TkxConnectionData> FConnectionDictionary;
    QHash<qint32, TkxWindowData> FWindowDictionary;
};

// The one registry; created by the main window before the settings are loaded
// and freed when it closes. Code that may run after that checks for nullptr.
extern TkxConnectionManager *ConnectionManager;
