// TfrmSource: the source window of a procedure, function, package or type.
// The editor holds the object's text (the server's own text of a routine, a
// package's head and body, a type rebuilt from the catalogs, or a
// new object's template); Compile runs that text in one transaction (a type
// that changed is dropped and re-created with its privileges and comment),
// and the window closes when a new object was created or the program's
// signature changed. Run, print, save, delete and the sample viewer hang off
// the command bar. The text rules live in sourcetext without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/sourcetext.h"

#include <QPointer>

#include <memory>

struct TkxSourceWindowRead;
class TkxLoadState;
class TfrmSample;
namespace Ui {
class TfrmSource;
}

class TfrmSource : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the program (a new one when ObjectName is empty); procedures and
    // functions by OID, packages and types by schema and name. OpenMode
    // cross-reference and grants open on those pages, any other on the
    // source page. A silent abort when the window is open already or the
    // object cannot be read.
    TfrmSource(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, int ObjectType,
               TOpenMode OpenMode, qint64 OID);
    ~TfrmSource() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // The load from the catalogs (every page change and reload), sent without
    // a local wait: the window shows what it had until the answer.
    void LoadObject();
    bool DefinitionLoading() const override { return DefineLoading(); }
    // The signature of the editor's text (see SourceSignature).
    QString getSignature() const;
    // Leaving the schema or name field of a new object: the template into an
    // empty editor, else the header follows the field.
    void txtNameExit(bool schemaField);
    void actExecExecute();
    void actPrintExecute();
    void actSaveExecute();
    void actDeleteExecute();
    void actSampleExecute();

    QString KindText() const;
    qint64 OID() const { return m_oid; }
    QString ArgumentTypes() const { return m_typLst; }

protected:
    QString identityText() const override;
    void firstShown() override;

private:
    void setupForm();
    void wireControls();
    void pagObjectChange() override;
    // The window's sample viewer, null when none is open.
    QPointer<TfrmSample> SampleWindow;
    // Fills the window from a read (none for a new object).
    void showRead(const TkxSourceWindowRead *read);
    QStringList editorLines() const;
    bool isRoutine() const;

    std::unique_ptr<Ui::TfrmSource> ui;
    int m_kind = 0;
    qint64 m_oid = -1;
    bool m_plpgsql = false;
    QString m_typLst;
    QString m_dataType;
    QString m_preSignature;
    TkxHeaderName m_written; // the schema and name of a new object's text
    QStringList m_loadedText;
    int m_page = -1;
    TkxLoadState *m_compileRun = nullptr; // the compile's statements
    QList<qint64> m_routinesBefore;        // of a routine's name, before the compile's statements ran
    // What follows a compile that ran: the message, the history, then
    // committed (the modified marks, the lists, the window's close).
    void compiled(const QString &schema, const QString &name, const TkxCompileEnd &end);
    void committed();
};

// Registers the source window.
void RegisterSourceWindow();
