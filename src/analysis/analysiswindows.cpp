#include "analysis/analysiswindows.h"

#include "analysis/fanalyze.h"
#include "analysis/fcomment.h"
#include "analysis/ffield.h"
#include "analysis/fmatrix.h"
#include "browser/toolwindowopener.h"

void RegisterAnalysisWindows()
{
    RegisterToolWindow(TToolWindow::Matrix, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmMatrix(owner);
    });
    RegisterToolWindow(TToolWindow::Comment, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmComment(owner);
    });
    RegisterToolWindow(TToolWindow::Analyze, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmAnalyze::ShowWindow(owner, args.Schema, args.ObjectName, args.ObjectType);
    });
    RegisterToolWindow(TToolWindow::Field, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmField::ShowWindow(owner, args.Schema, args.ObjectName);
    });
}
