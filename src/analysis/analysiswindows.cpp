#include "analysis/analysiswindows.h"

#include "analysis/fadviser.h"
#include "analysis/fanalyze.h"
#include "analysis/fcompare.h"
#include "analysis/fcomment.h"
#include "analysis/ffield.h"
#include "analysis/fmatrix.h"
#include "analysis/fsqlcatch.h"
#include "analysis/fsqlcrud.h"
#include "browser/kxmainwindow.h"
#include "browser/toolwindowopener.h"

void RegisterAnalysisWindows()
{
    RegisterToolWindow(TToolWindow::Matrix, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmMatrix(owner);
    });
    RegisterToolWindow(TToolWindow::Comment, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmComment(owner);
    });
    // Any number of comparisons may be open.
    RegisterToolWindow(TToolWindow::Compare, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmComp(owner);
    });
    RegisterToolWindow(TToolWindow::IndexAdviser, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmIndexAdviser(owner);
    });
    // One statistics window per connection: an open one comes to the front.
    RegisterToolWindow(TToolWindow::SQLCatch, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        if (auto *open = FindWindow<TfrmSQLCatch>(TfrmSQLCatch::CaptionFor(owner), true))
            return open;
        return new TfrmSQLCatch(owner);
    });
    RegisterToolWindow(TToolWindow::SQLCRUD, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        if (auto *open = FindWindow<TfrmSQLCRUD>(TfrmSQLCRUD::CaptionFor(owner), true))
            return open;
        return new TfrmSQLCRUD(owner);
    });
    RegisterToolWindow(TToolWindow::Analyze, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmAnalyze::ShowWindow(owner, args.Schema, args.ObjectName, args.ObjectType);
    });
    RegisterToolWindow(TToolWindow::Field, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmField::ShowWindow(owner, args.Schema, args.ObjectName);
    });
}
