// TfrmComment: every comment line of the stored programs selected in a
// connection window, with a double-click opening the program's source at
// that line; the list goes to a workbook or the clipboard.
#pragma once

#include "analysis/commentscan.h"
#include "browser/kxforms.h"

#include <QStringList>

#include <memory>

class TkxLoadState;
class IKxConnectionWindow;
class TkxDefinitionForm;
class TkxMemo;
namespace Ui { class TfrmComment; }

class TfrmComment : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmComment(IKxConnectionWindow *owner);
    ~TfrmComment() override;

    void Reload() override;
    // Reads the programs' scripts again without a local wait (the window's
    // busy cursor meanwhile, Escape there ending the read with the list as it
    // was) and lists their comment lines once all are read.
    void ScanPrograms();
    const QList<kxanalysis::TKxObjectInfo> &Programs() const { return m_programs; }
    const QList<kxanalysis::TCommentRow> &Rows() const { return m_rows; }
    // Opens the source of the program of grid row `row` (from 1) at its line,
    // or brings its open source window to the front and moves its caret
    // there; that window, or nullptr.
    QWidget *OpenSource(int row);
    void actExcelExecute();
    void actCopyExecute();

private:
    void resizeCommentColumn();
    void readProgram(quint64 load, std::shared_ptr<QStringList> sources);
    void showRows(const QStringList &sources);
    void jumpOnceLoaded(TkxDefinitionForm *source, TkxMemo *memo, int line);
    std::unique_ptr<Ui::TfrmComment> ui;
    QList<kxanalysis::TKxObjectInfo> m_programs;
    QList<kxanalysis::TCommentRow> m_rows;
    TkxLoadState *m_load = nullptr;
};
