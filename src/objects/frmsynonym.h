// TfrmSynonym: the window of one synonym of the server variant, private in a
// schema or public. It shows the synonym's target, creates a new one,
// re-creates a changed one (a drop and a create in one transaction), drops
// it and opens the windows of the objects its target names. On a server
// without synonyms it says so and opens nothing. Its statements are built by
// synonymstatements without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/synonymstatements.h"

#include <memory>

namespace Ui {
class TfrmSynonym;
}

class TfrmSynonym : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 11500;

    // Opens the synonym (a new one when ObjectName is empty; schema "public"
    // is a public synonym). A new one takes TableName as its name and the
    // target from TableSchema, TableName and ObjectType (a kind text), and
    // starts modified when TableName is given. Ends with a silent abort when
    // the server has no synonyms or its window is open already; an existing
    // synonym is read without a local wait, and one that cannot be read is
    // told and its window closes.
    TfrmSynonym(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
                const QString &TableSchema = QString(), const QString &TableName = QString(),
                const QString &ObjectType = QString());
    ~TfrmSynonym() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // Reads the synonym without a local wait (a new one: nothing to read).
    void LoadObject();
    // The fields as a record.
    TkxSynonymDefinition Edited() const;
    void actOpenExecute();
    void actDeleteExecute();
    void chkPublicClick();
    // What the last load found under the target's schema and name.
    const QList<TkxSynonymTarget> &Targets() const { return m_targets; }

protected:
    QString identityText() const override;

private:
    void setupForm();
    // The fixed pick list of the target kinds (the statements' texts are
    // built by synonymstatements).
    void SetQuerySQL();
    void wireControls();
    void pagObjectChange() override;
    QStringList createStatement() const;
    void showRead(const TkxSynonymWindowRead &read);

    std::unique_ptr<Ui::TfrmSynonym> ui;
    QList<TkxSynonymTarget> m_targets;
    int m_page = -1;
};

// Registers the synonym window and the new synonym of an object.
void RegisterSynonymWindow();
