// TfrmSchema: the window of one schema: its owner, PUBLIC's CREATE and USAGE,
// and the CREATE and USAGE (with or without GRANT OPTION) of every group role
// and every login user. Its statements are built by rolestatements.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/rolestatements.h"

#include <memory>

class TkxLoadState;
class TkxCheckListBox;
namespace Ui {
class TfrmSchema;
}

class TfrmSchema : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 40300;

    // Opens the schema (a new one when ObjectName is empty) as TfrmRole does.
    TfrmSchema(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode);
    ~TfrmSchema() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // The load from the catalogs (every page change and reload), sent without
    // a local wait: the window shows what it had until the answer.
    void LoadObject();
    TkxSchemaDefinition Edited() const;
    // Reads every role without a local wait and fills the owner's list with
    // them (Escape in the list stops the read).
    void ShowOwnerList();
    bool OwnerListLoading() const;
    void chkRoleDblClick();
    void chkUserDblClick();
    void actDeleteExecute();

protected:
    QString identityText() const override;

private:
    void wireControls();
    void pagObjectChange() override;
    void showRead(TkxSchemaWindowRead &read);
    void openGrantee(TkxCheckListBox *list, int objectType);

    std::unique_ptr<Ui::TfrmSchema> ui;
    TkxSchemaDefinition m_loaded;
    int m_page = -1;
    TkxLoadState *m_ownerLoad = nullptr;
    bool m_listsRead = false;
};
