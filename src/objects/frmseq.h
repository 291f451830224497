// TfrmSeq: the window of one sequence. It shows the sequence's numbers,
// limits, cache and owning column, creates a new one, changes an existing
// one (ALTER SEQUENCE, or a drop and re-create that keeps owner, comment,
// privileges and position when the last number changed or the source page is
// compiled), advances it (加算) and shows its current value in this session.
// Its statements are built by sequencestatements without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "frames/definitionrun.h"
#include "objects/sequencestatements.h"

#include <functional>
#include <memory>

class TkxComboBox;
class TkxLoadState;
namespace Ui {
class TfrmSeq;
}

class TfrmSeq : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 11300;

    // Opens the sequence (a new one when ObjectName is empty) on the page of
    // OpenMode (source, cross-reference, grants; else the definition page).
    // Ends with a silent abort when its window is open already. The
    // sequence is read without a local wait; a window whose sequence is not
    // found says so and closes.
    TfrmSeq(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode);
    ~TfrmSeq() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // Also a changed last value.
    bool IsCreateMode() const override;
    // The fields as a record.
    TkxSequenceDefinition Edited() const;
    void actIncExecute();
    void actDeleteExecute();

    // Whether NEXTVAL or setval ran from this window (CURRVAL is defined
    // only then).
    bool NextValRan() const { return m_nextValRan; }

    // The shown window's definition read is running: it is sent without a
    // local wait, and Escape in the window stops it.
    bool DefineLoading() const override { return m_defineLoad.Running() || m_currentPending; }
    // A pick list's read is running.
    bool PickListLoading() const;

protected:
    QString identityText() const override;

private:
    void setupForm();
    void wireControls();
    void setBoxStates();
    // The current value in this session, read after the definition when
    // NEXTVAL ran here.
    void showCurrentValue();
    // Fills the fields from m_loaded (and the page shown).
    void showLoaded();
    void pagObjectChange() override;
    void keyPressEvent(QKeyEvent *event) override;
    // Refills a pick list from a read through CatalogRead; `state` is the
    // list's load state, made at the first read.
    void fillPickList(TkxLoadState *&state, TkxComboBox *box,
                      const std::function<QStringList(TkxConnection *)> &read);

    std::unique_ptr<Ui::TfrmSeq> ui;
    TkxCompileRun m_compileRun{this};
    int m_askedPage = -1; // the page a change asks for while its question is decided
    TkxSequenceDefinition m_loaded;
    bool m_nextValRan = false;
    bool m_currentPending = false; // the current value's read is running
    TkxLoadState *m_tableLoad = nullptr;  // the table list's read
    TkxLoadState *m_columnLoad = nullptr; // the column list's read
    int m_page = -1;
};

// Registers the sequence window.
void RegisterSequenceWindow();
