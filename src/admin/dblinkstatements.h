// Database-link statements without a widget: the link and the list read with
// bound values, the CREATE and DROP texts of the link window, its connection
// test, and the rules for the password, which the server never gives back.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TkxConnection;
class TkxSession;

// How a link connects: through the Oracle call interface or through libpq.
enum class TDbLinkKind { ptOci, ptLibpq };

// A link as the window shows it.
struct TkxDbLinkDefinition
{
    QString Owner;
    QString Name;
    bool Public = false;
    TDbLinkKind Kind = TDbLinkKind::ptOci;
    QString User;     // the user on the remote side
    QString Password; // a loaded link holds the placeholder
    QString Using;    // the connection text
};

// What a loaded link's password field and its script show: ten blanks.
QString DbLinkPasswordPlaceholder();
// What previews and execution logs show in place of a typed password.
QString DbLinkPasswordMask();
// Whether a password field holds no password (the placeholder counts as none).
bool DbLinkPasswordBlank(const QString &password);

// The connection text a new link offers for its kind.
QString DbLinkUsingPlaceholder(TDbLinkKind kind);
// The connection text of a new link after its kind changed: an empty text or
// the other kind's placeholder becomes this kind's; a typed text stays.
QString DbLinkUsingForKind(const QString &current, TDbLinkKind kind);

// One link by owner, name and public flag (:OWNER, :NAME, :PUBLIC).
QString DbLinkReadSQL();
// Nothing when the link is not found; errors pass to the caller. The password
// becomes the placeholder. Reads through CatalogRead only (a window runs it
// without a local wait).
std::optional<TkxDbLinkDefinition> ReadDbLink(TkxConnection *connection, const QString &owner, const QString &name,
                                              bool isPublic);
// The same on the session, false when not found.
bool ReadDbLink(TkxSession &session, const QString &owner, const QString &name, bool isPublic,
                TkxDbLinkDefinition &def);
// The links of one kind, by name, a public link before the private ones of
// its name and those by owner: name, owner, public flag, remote user,
// connection text, oid and kind number.
QString DbLinkListSQL(TDbLinkKind kind);

// CREATE [PUBLIC] DATABASE LINK, the CONNECT TO and IDENTIFIED BY lines as
// one entry, USING, then ";". The password written is `password` as given:
// the real one only as the block is sent.
QStringList DbLinkCreateStatement(const TkxDbLinkDefinition &def, const QString &password);
// DROP [PUBLIC] DATABASE LINK without ";" (a delete runs it alone).
QString DbLinkDropText(const QString &name, bool isPublic);
QStringList DbLinkDropStatement(const QString &name, bool isPublic);

// Whether an IDENTIFIED BY of a source text holds no password: nothing after
// it, an empty literal or the placeholder (which would set ten blanks).
bool DbLinkSourceLacksPassword(const QStringList &lines);

// The statement that tries the link's connection.
QString DbLinkTestSQL(TDbLinkKind kind, const QString &name);
