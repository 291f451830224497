// What the data grids write without a local wait: the post of an edited
// record that input moves off (the input runs again once the record is in),
// the paste as records and the delete of the selected records, each record's
// statement sent from the answer to the one before. Meanwhile the grid shows
// its busy cursor and refuses input to its data set; Escape cancels the
// statement in hand, which ends the run there. A move past the records held
// reads them the same way before it is made again.
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridcommon.h"
#include "controls/kxgridclipboard.h"
#include "core/exceptiondisplay.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>

struct TkxCustomDBGrid::EditRun
{
    QPointer<TkxDataSet> ds;
    bool stopped = false;      // Escape: no further record
    bool controlsOff = false;
    bool autoCommit = false;
};

bool TkxCustomDBGrid::heldForEdit(const QKeyEvent *key)
{
    TkxDataSet *ds = m_link.DataSet();
    if (!m_editRun && !(ds && ds->Posting()) && !m_readingForMove)
        return false;
    if (key && key->key() == Qt::Key_Escape && m_editRun) {
        m_editRun->stopped = true;
        if (m_editRun->ds)
            m_editRun->ds->CancelPosting();
    } else if (key && key->key() == Qt::Key_Escape && m_readingForMove && ds && ds->Connection()) {
        // Only the grid's own read: its statement is the session's running one.
        ds->Connection()->Cancel();
    }
    return true;
}

void TkxCustomDBGrid::runInput(const std::function<void()> &work, std::function<void()> again)
{
    TkxDataSet *ds = m_link.DataSet();
    if (!ds) {
        RunShowingErrors(work);
        return;
    }
    const QPointer<TkxDataSet> set(ds);
    const std::function<bool()> before = ds->setPostInstead([this, again] { return postThen(again); });
    const std::function<bool(int)> beforeRead
        = ds->setFetchInstead([this, again](int count) { return readThen(count, again); });
    RunShowingErrors(work);
    if (set) {
        set->setPostInstead(before);
        set->setFetchInstead(beforeRead);
    }
}

bool TkxCustomDBGrid::readThen(int count, std::function<void()> again)
{
    if (m_editRun || m_readingForMove || m_readingToEnd)
        throw EAbort(); // one statement of the grid's at a time: this move is refused
    TkxDataSet *ds = m_link.DataSet();
    m_readingForMove = true;
    setCursor(Qt::BusyCursor);
    const QPointer<TkxDataSet> set(ds);
    ds->FetchUpToAsync(count, this, [this, set, again](std::exception_ptr error) {
        m_readingForMove = false;
        unsetCursor();
        const bool here = set && set == m_link.DataSet() && m_link.Active();
        if (error) {
            // Escape stopped the read (the records read stay, the move is
            // not made); a close or a new open meanwhile ends it silently.
            if (here)
                refresh();
            if (!kxdb::IsCancel(error))
                ShowFailure(error);
            return;
        }
        if (here)
            runInput(again, again);
    });
    return true;
}

bool TkxCustomDBGrid::postThen(std::function<void()> again)
{
    if (m_editRun)
        throw EAbort();
    TkxDataSet *ds = m_link.DataSet();
    beginEditRun(false, true);
    const std::shared_ptr<EditRun> run = m_editRun;
    bool sent = false;
    try {
        sent = ds->PostAsync(this, [this, run, again](std::exception_ptr error) {
            if (run != m_editRun)
                return;
            endEditRun(error);
            if (!error && run->ds && run->ds == m_link.DataSet() && m_link.Active())
                runInput(again, again);
        });
    } catch (...) {
        endEditRun({});
        throw;
    }
    if (!sent)
        endEditRun({});
    return sent;
}

void TkxCustomDBGrid::beginEditRun(bool controlsOff, bool autoCommit)
{
    TkxDataSet *ds = m_link.DataSet();
    m_editRun = std::make_shared<EditRun>();
    m_editRun->ds = ds;
    m_editRun->controlsOff = controlsOff;
    m_editRun->autoCommit = autoCommit;
    if (controlsOff)
        ds->DisableControls();
    if (autoCommit && ds->Connection())
        ds->Connection()->setAutoCommit(UpdateToCommit()());
    setCursor(Qt::BusyCursor);
}

void TkxCustomDBGrid::endEditRun(std::exception_ptr error)
{
    const std::shared_ptr<EditRun> run = std::move(m_editRun);
    m_editRun.reset();
    if (!run)
        return;
    unsetCursor();
    if (run->ds) {
        if (run->autoCommit && run->ds->Connection())
            run->ds->Connection()->setAutoCommit(false);
        if (run->controlsOff)
            run->ds->EnableControls();
    }
    if (m_link.Active()) {
        refreshEditor();
        refresh();
    }
    // Escape's cancel has told the user already.
    if (!kxdb::IsCancel(error))
        ShowFailure(error);
}

void TkxCustomDBGrid::editStep(const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        endEditRun(std::current_exception());
    }
}

void TkxCustomDBGrid::afterPendingPost(std::function<void()> next)
{
    const std::shared_ptr<EditRun> run = m_editRun;
    TkxDataSet *ds = run ? run->ds.data() : nullptr;
    if (!ds || run->stopped || ds != m_link.DataSet() || !ds->Active()) {
        endEditRun(std::make_exception_ptr(EAbort()));
        return;
    }
    editStep([&] {
        const bool sent = ds->CheckBrowseModeAsync(this, [this, run, next](std::exception_ptr error) {
            if (run != m_editRun)
                return;
            if (error) {
                endEditRun(error);
                return;
            }
            if (run->stopped) {
                endEditRun(std::make_exception_ptr(EAbort()));
                return;
            }
            editStep(next);
        });
        if (!sent)
            next();
    });
}

bool TkxCustomDBGrid::PasteRecords(const QString &text)
{
    if (!KxGridPasteMakesRecords(text))
        return false;
    if (!m_link.DataSet() || heldForEdit())
        return true;
    m_link.UpdateRecord();
    auto lines = std::make_shared<const std::vector<QStringList>>(KxGridParsePaste(text));
    beginEditRun(true, true);
    pasteRecord(lines, -1);
    return true;
}

// The record of line `line` (-1: none yet) is in insert state: it is posted,
// and a new record takes the next line.
void TkxCustomDBGrid::pasteRecord(std::shared_ptr<const std::vector<QStringList>> lines, int line)
{
    afterPendingPost([this, lines, line] {
        TkxDataSet *ds = m_editRun->ds;
        ds->Insert();
        const int next = line + 1;
        if (next >= int(lines->size())) {
            endEditRun({});
            return;
        }
        const QStringList &values = lines->at(size_t(next));
        for (int k = 0; k < values.size() && k < ds->FieldCount(); ++k)
            ds->Fields(k).setText(values.at(k));
        pasteRecord(lines, next);
    });
}

void TkxCustomDBGrid::deleteRecords(bool byKey)
{
    if (heldForEdit())
        return;
    if (!kxgrid::ConfirmDeleteRecords(m_link, m_selectedRows, m_readOnly, m_options.contains(dgConfirmDelete),
                                      ConfirmDelete))
        return;
    deleteSelected(byKey);
}

// Ctrl+Delete sets the connection's auto-commit flag for its run (as the key
// handler does); the editor's clear leaves it.
void TkxCustomDBGrid::deleteSelected(bool askedByKey)
{
    TkxDataSet *ds = m_link.DataSet();
    if (!ds || heldForEdit())
        return;
    if (m_selectedRows.Count() == 0) {
        if (!askedByKey)
            return;
        // The current record; an edit of it is dropped, a new record cancelled.
        beginEditRun(false, true);
        const std::shared_ptr<EditRun> run = m_editRun;
        editStep([&] {
            const bool sent = ds->DeleteAsync(this, [this, run](std::exception_ptr error) {
                if (run == m_editRun)
                    endEditRun(error);
            });
            if (!sent)
                endEditRun({});
        });
        return;
    }
    beginEditRun(true, askedByKey);
    afterPendingPost([this] { deleteNextSelected(); });
}

void TkxCustomDBGrid::deleteNextSelected()
{
    const std::shared_ptr<EditRun> run = m_editRun;
    TkxDataSet *ds = run->ds;
    const int last = m_selectedRows.Count() - 1;
    if (last < 0) {
        endEditRun({});
        return;
    }
    ds->GotoBookmark(m_selectedRows.Items(last));
    ds->DeleteAsync(this, [this, run, last](std::exception_ptr error) {
        if (run != m_editRun)
            return;
        if (error) {
            endEditRun(error);
            return;
        }
        m_selectedRows.Remove(last);
        if (run->stopped || !run->ds || run->ds != m_link.DataSet()) {
            endEditRun(std::make_exception_ptr(EAbort()));
            return;
        }
        editStep([this] { deleteNextSelected(); });
    });
}
