// TfrmDBLink: the window of one database link of the server variant (version
// 11 or later), public or private, through OCI or libpq. It creates a link,
// re-creates a changed one (a drop and a create in one transaction), drops it
// and tries its connection. The link's password never comes back from the
// server: a loaded link shows the placeholder, and a typed password stays in
// the window, shown masked in the preview and the log and put into the
// statement only as it is sent. Only the database-link list opens it.
#pragma once

#include "admin/dblinkstatements.h"
#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"

#include <memory>

class TkxLoadState;
namespace Ui {
class TfrmDBLink;
}

class TfrmDBLink : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 42100;

    // Opens the link of Owner and ObjectName that is public or not (a new
    // link of kind when ObjectName is empty). Ends with a silent abort when
    // the server has no links, its window is open already or it cannot be read.
    TfrmDBLink(IKxConnectionWindow *AOwner, const QString &Owner, const QString &ObjectName, TDbLinkKind kind, bool isPublic,
               TOpenMode OpenMode);
    ~TfrmDBLink() override;

    // Whether the server of the connection has database links.
    static bool ServerHasLinks(const TkxSession &session);
    // The script of a link: its CREATE with the password placeholder; no
    // lines when it is not found or the server has no links.
    static QStringList GetScript(IKxConnectionWindow *AOwner, const QString &Owner, const QString &ObjectName, bool isPublic);

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    void LoadObject();
    // The link's definition, or the session's user before a compile, is
    // being read.
    bool Loading() const;
    bool IsPublic() const { return m_public; }
    TkxDbLinkDefinition Edited() const;
    void actOpenExecute();
    void actDeleteExecute();
    void kindClicked(TDbLinkKind kind);

protected:
    QString identityText() const override;

private:
    void setupForm();
    void wireControls();
    void pagObjectChange() override;
    void showSource();
    // The compile once the link's owner is known to be the session's user.
    void compileChecked(const TkxCompileEnd &end);

    std::unique_ptr<Ui::TfrmDBLink> ui;
    bool m_public = false;
    TDbLinkKind m_kind = TDbLinkKind::ptOci;
    int m_page = -1;
    TkxLoadState *m_test = nullptr; // the connection test
    TkxLoadState *m_userCheck = nullptr; // the owner check before a compile
};
