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
    RegisterToolWindow(TToolWindow::Matrix, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmMatrix(owner);
    });
    RegisterToolWindow(TToolWindow::Comment, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmComment(owner);
    });
    // Any number of comparisons may be open.
    RegisterToolWindow(TToolWindow::Compare, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmComp(owner);
    });
    RegisterToolWindow(TToolWindow::IndexAdviser, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmIndexAdviser(owner);
    });
    // One statistics window per connection: an open one comes to the front.
    RegisterToolWindow(TToolWindow::SQLCatch, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        if (auto *open = FindWindow<TfrmSQLCatch>(TfrmSQLCatch::CaptionFor(owner), true))
            return open;
        return new TfrmSQLCatch(owner);
    });
    RegisterToolWindow(TToolWindow::SQLCRUD, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        if (auto *open = FindWindow<TfrmSQLCRUD>(TfrmSQLCRUD::CaptionFor(owner), true))
            return open;
        return new TfrmSQLCRUD(owner);
    });
    RegisterToolWindow(TToolWindow::Analyze, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmAnalyze::ShowWindow(owner, args.Schema, args.ObjectName, args.ObjectType);
    });
    RegisterToolWindow(TToolWindow::Field, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmField::ShowWindow(owner, args.Schema, args.ObjectName);
    });
}
