#include "analysis/analysiswindows.h"

#include "analysis/fadviser.h"
#include "analysis/fcomment.h"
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
    RegisterToolWindow(TToolWindow::IndexAdviser, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return new TfrmIndexAdviser(owner);
    });
}
