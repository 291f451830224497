/*
 * Asks a server for the date of an information file and compares it with the date kept in the
 * settings, to tell whether there is news. StartupCheck sends the request, and Finish takes the
 * answer, sets the flags and signals a change of the marker. InfoItemClick asks again, stores the
 * file's date as seen and opens the page. The check's state lives in the L_b flags, which both
 * paths share and which decide whether a later start-up check runs at all.
 */
#include "shell/tipscheck.h"

#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/settingskeys.h"
#include "core/systeminfo.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace tipscheck_cpp {

void openWebPage(const QString &address)
{
    // Strict parsing refuses a malformed address rather than repairing it. A refused address opens
    // nothing and gives no message.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        QDesktopServices::openUrl(url);
}

} // namespace tipscheck_cpp

TDateTime KxInfoNeverSeen()
{
    return EncodeDate(2000, 1, 1);
}

TDateTime ReadNewKxInfoTime()
{
    TDateTime value = KxInfoNeverSeen();
    const QByteArray data = kxsettings::NewKxInfoTime().Read();
    if (data.size() == 8) {
        // The stored form is little-endian whatever the processor, and the bits go over unchanged,
        // so the double comes back exactly as written.
        const quint64 bits = qFromLittleEndian<quint64>(data.constData());
        std::memcpy(&value, &bits, sizeof value);
    }
    return value;
}

void WriteNewKxInfoTime(TDateTime value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray data(8, '\0');
    qToLittleEndian<quint64>(bits, data.data());
    kxsettings::NewKxInfoTime().Write(data);
}

bool KxInfoIsNew(TDateTime lastSeen, TDateTime lastModified)
{
    // The first test makes even a file dated before 2000 count as news to a new user. Equal dates
    // are no news.
    return lastSeen == KxInfoNeverSeen() || lastSeen < lastModified;
}

TkxTipsCheck::TkxTipsCheck(QObject *owner)
    : QObject(owner), ConnectionState(InternetAvailable), OpenPage(tipscheck_cpp::openWebPage)
{
}

void TkxTipsCheck::StartupCheck()
{
    if (InfoAddress.isEmpty() || L_bCheckingKxInfo || !AppOption.CheckInternet)
        return;
    // The first check passes on L_bKxInfoInitCheck alone. A later one needs a connection and an
    // answering file on the last try, here or in InfoItemClick.
    if (!L_bKxInfoInitCheck && (!L_bInternetConnected || !L_bExistKxInfoUpFlg))
        return;
    L_bCheckingKxInfo = true;
    L_bKxInfoInitCheck = false;
    L_bExistNewKxInfo = false;
    L_bInternetConnected = ConnectionState();
    if (!L_bInternetConnected) {
        L_bCheckingKxInfo = false;
        AppMessageBox(QStringLiteral("インターネットに繋がりませんでした。\r\n"
                                     "現在、インターネットに接続できない環境でご利用の場合は\r\n"
                                     "オプション画面 - 詳細設定 にて\r\n"
                                     "[Kestrix起動時にインターネットが利用可能かどうかをチェックする]のチェックをOFFにしてください。"),
                      MB_OK | MB_ICONWARNING);
        emit CheckEnded();
        return;
    }
    // Read before the request goes out, so Finish compares with the date stored at this moment.
    const TDateTime lastSeen = ReadNewKxInfoTime();
    GetHttpFileInfoAsync(InfoAddress, TimeoutMs, this, [this, lastSeen](const THttpFileInfo &info) {
        Finish(lastSeen, info.LastModified, info.ContentLength);
    });
}

void TkxTipsCheck::Finish(TDateTime lastSeen, TDateTime lastModified, qint32 length)
{
    // Date and length both zero count as no answer: the marker stays as it was, and the flag holds
    // back later start-up checks.
    if (lastModified == 0 && length == 0) {
        L_bExistKxInfoUpFlg = false;
    } else {
        L_bExistKxInfoUpFlg = true;
        L_bExistNewKxInfo = KxInfoIsNew(lastSeen, lastModified);
        if (L_bExistNewKxInfo != m_markerShown) {
            m_markerShown = L_bExistNewKxInfo;
            emit MarkerChanged(m_markerShown);
        }
    }
    L_bCheckingKxInfo = false;
    emit CheckEnded();
}

void TkxTipsCheck::InfoItemClick()
{
    if (InfoAddress.isEmpty() && PageAddress.isEmpty())
        return;
    L_bInternetConnected = ConnectionState();
    if (!L_bInternetConnected) {
        AppMessageBox(QStringLiteral("インターネットに接続できませんでした。"), MB_OK | MB_ICONWARNING);
        return;
    }
    const TDateTime lastSeen = ReadNewKxInfoTime();
    const auto answered = [this, lastSeen](const THttpFileInfo &info) {
        L_bExistKxInfoUpFlg = info.ContentLength != 0 || info.LastModified != 0;
        // The marker stays until the next start.
        if (L_bExistKxInfoUpFlg && KxInfoIsNew(lastSeen, info.LastModified)) {
            WriteNewKxInfoTime(info.LastModified);
            L_bExistNewKxInfo = false;
        }
        // The page opens even when the file gave no answer; only storing the date depends on one.
        if (!PageAddress.isEmpty())
            OpenPage(PageAddress);
    };
    // The question goes without a wait: every window keeps its input while
    // the server answers or the time runs out.
    if (InfoAddress.isEmpty())
        answered(THttpFileInfo{});
    else
        GetHttpFileInfoAsync(InfoAddress, TimeoutMs, this, answered);
}
