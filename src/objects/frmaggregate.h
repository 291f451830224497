// TfrmAggregate: the window of one aggregate. Its source page is the
// definition: a CREATE AGGREGATE text rebuilt from the catalogs with every
// option they hold. Compile on the source page drops and re-creates the
// aggregate in one transaction with its owner, privileges and comment, then
// closes the window; on the grants page it applies the edited privileges.
// The text rules live in aggregatestatements without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "frames/definitionrun.h"
#include "objects/aggregatestatements.h"
#include "objects/sourcetext.h"

#include <QPointer>

#include <memory>

class TfrmSample;
namespace Ui {
class TfrmAggregate;
}

class TfrmAggregate : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 12300;

    TfrmAggregate(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode, qint64 OID);
    ~TfrmAggregate() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    void txtNameExit(bool schemaField);
    void actDeleteExecute();
    void actSampleExecute();
    qint64 OID() const { return m_def.OID; }


protected:
    QString identityText() const override;

private:
    void setupForm();
    void wireControls();
    void pagObjectChange() override;
    // The sample viewer the window opened (null once closed).
    QPointer<TfrmSample> SampleWindow;
    // Fills the window from m_def (caption, the page shown).
    void showLoaded();
    // The compile's statements, once the "before" copy of the source
    // history and the routines of the aggregate's name have been read.
    void readRoutinesThenCompile(const QString &schema, const QString &name, bool sourcePage,
                                 const QStringList &text, const TkxCompileEnd &end);
    void compileStatements(const QString &schema, const QString &name, bool sourcePage, const QStringList &text,
                           const TkxCompileEnd &end);
    // After a compile that ran: the message, the source history, the lists.
    void compiled(const QString &schema, const QString &name, bool sourcePage, const TkxCompileEnd &end);

    std::unique_ptr<Ui::TfrmAggregate> ui;
    TkxCompileRun m_compileRun{this};
    TkxAggregateDefinition m_def;
    QString m_typLst;
    QString m_identity; // pg_get_function_identity_arguments as loaded
    QList<qint64> m_routinesBefore; // of its name, before the compile's statements ran
    TkxHeaderName m_written; // the schema and name of a new object's text
    int m_page = -1;
};

void RegisterAggregateWindow();
