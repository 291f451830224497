// The tips-update check: at start-up (after the first paint, without making
// the window wait) the maker's information file is asked for its date; when
// it is newer than the one the user last saw (NewKxInfoTime), the main menu's
// 活用のヒント item gets a marker. The item records the file's date as seen
// and opens the tips page. Both addresses are set when the program is built;
// empty ones make no request, no message and no marker.
#pragma once

#include "platform/rtl/datetime.h"

#include <QObject>
#include <QString>

#include <functional>

// The moment that counts as never seen: 2000-01-01 00:00:00.
TDateTime KxInfoNeverSeen();
// NewKxInfoTime under the settings root: 8 bytes, the day count from
// 1899-12-30 as a double; missing or of another form gives never seen.
TDateTime ReadNewKxInfoTime();
void WriteNewKxInfoTime(TDateTime value);
// Whether the file of that date is news to a user who last saw lastSeen.
bool KxInfoIsNew(TDateTime lastSeen, TDateTime lastModified);

class TkxTipsCheck : public QObject
{
    Q_OBJECT

public:
    explicit TkxTipsCheck(QObject *owner);

    QString InfoAddress;
    QString PageAddress;
    int TimeoutMs = 15000;
    // The machine's connection state (replaceable for tests).
    std::function<bool()> ConnectionState;
    // Opens the tips page (only https addresses open).
    std::function<void(const QString &address)> OpenPage;

    // The start-up check; the request runs in the background.
    void StartupCheck();
    // The 活用のヒント item: waits for the date with events running.
    void InfoItemClick();

    bool Checking() const { return L_bCheckingKxInfo; }
    bool ExistNewInfo() const { return L_bExistNewKxInfo; }

signals:
    // The marker of the item is to be shown or taken away.
    void MarkerChanged(bool shown);
    // A start-up check has ended (with or without a result).
    void CheckEnded();

private:
    void Finish(TDateTime lastSeen, TDateTime lastModified, qint32 length);

    bool L_bKxInfoInitCheck = true;
    bool L_bCheckingKxInfo = false;
    bool L_bExistNewKxInfo = false;
    bool L_bInternetConnected = false;
    bool L_bExistKxInfoUpFlg = false;
    bool m_markerShown = false;
};
