/*
 * Keeps two hash tables: session id to colours and names, and window id to session id. A caller
 * goes from window to session with GetSessionID, then from session to colour; a missing entry
 * gives 0 or a default button colour, not an error. The tables change separately, so a window can
 * stay bound to a session that has no connection entry.
 */
#include "browser/kxconnectionmanager.h"

#include "platform/rtl/kxexception.h"

TkxConnectionManager *ConnectionManager = nullptr;

void TkxConnectionManager::AddConnection(qint32 i_nHandle, qint32 i_nSessionID, const QString &i_sUser,
                                         const QString &i_sDatabase, const QString &i_sSchema,
                                         TColor i_wBackgroundColor)
{
    // The three names are checked before either table is touched, so a throw leaves no half-made
    // entry.
    if (i_sUser.isEmpty())
        throw EArgumentException(QStringLiteral("User name [i_sUser]"));
    if (i_sDatabase.isEmpty())
        throw EArgumentException(QStringLiteral("Database name [i_sDatabase]"));
    if (i_sSchema.isEmpty())
        throw EArgumentException(QStringLiteral("Server name [i_sSchema]"));
    if (!FConnectionDictionary.contains(i_nSessionID)) {
        TkxConnectionData data;
        data.BackgroundColor = i_wBackgroundColor;
        data.ForegroundColor = GetInvertColor(i_wBackgroundColor);
        data.UserName = i_sUser;
        data.DatabaseName = i_sDatabase;
        data.Schema = i_sSchema;
        data.SessionId = i_nSessionID;
        FConnectionDictionary.insert(i_nSessionID, data);
    }
    // Runs for a known session too, so a second window can join it; a window already bound keeps
    // its earlier session.
    AddHandle(i_nHandle, i_nSessionID);
}

void TkxConnectionManager::AddHandle(qint32 i_nHandle, qint32 i_nSessionID)
{
    if (FWindowDictionary.contains(i_nHandle))
        return;
    FWindowDictionary.insert(i_nHandle, TkxWindowData{i_nHandle, i_nSessionID});
}

void TkxConnectionManager::RemoveHandle(qint32 i_nHandle)
{
    FWindowDictionary.remove(i_nHandle);
}

void TkxConnectionManager::RemoveConnection(qint32 i_nHandle, qint32 i_nSessionID)
{
    // Only this window is unbound; others of the session keep its id and then get the default
    // colours.
    RemoveHandle(i_nHandle);
    FConnectionDictionary.remove(i_nSessionID);
}

void TkxConnectionManager::ChangeSessionID(qint32 i_nHandle, qint32 i_nSessionID)
{
    FWindowDictionary.insert(i_nHandle, TkxWindowData{i_nHandle, i_nSessionID});
}

qint32 TkxConnectionManager::GetSessionID(qint32 i_nHandle) const
{
    const auto it = FWindowDictionary.constFind(i_nHandle);
    return it == FWindowDictionary.cend() ? 0 : it->SessionId;
}

TColor TkxConnectionManager::GetBackgroundColor(qint32 i_nSessionID) const
{
    const auto it = FConnectionDictionary.constFind(i_nSessionID);
    return it == FConnectionDictionary.cend() ? TColor(clBtnFace) : it->BackgroundColor;
}

TColor TkxConnectionManager::GetForegroundColor(qint32 i_nSessionID) const
{
    const auto it = FConnectionDictionary.constFind(i_nSessionID);
    return it == FConnectionDictionary.cend() ? TColor(clBtnText) : it->ForegroundColor;
}

TColor TkxConnectionManager::GetInvertColor(TColor i_wColor)
{
    try {
        const quint32 rgb = quint32(ColorToRGB(i_wColor));
        // Unsigned arithmetic and the mask wrap the byte: 0xFF gives 0x9F, 0x20 gives 0xC0. The
        // result is 0x60 or 0xA0 away from the input, never equal to it.
        const auto shift = [](quint32 byte) { return (byte - 0x60u) & 0xFFu; };
        const quint32 r = shift(rgb & 0xFF);
        const quint32 g = shift((rgb >> 8) & 0xFF);
        const quint32 b = shift((rgb >> 16) & 0xFF);
        return TColor(r | (g << 8) | (b << 16));
    } catch (...) {
        return clBtnFace;
    }
}
