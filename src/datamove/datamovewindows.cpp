#include "datamove/datamovewindows.h"

#include "browser/frmscriptoption.h"
#include "browser/toolwindowopener.h"
#include "datamove/datapump.h"
#include "datamove/fexp.h"
#include "datamove/fexpdp.h"
#include "datamove/fimp.h"
#include "datamove/fimpdp.h"
#include "datamove/floader.h"
#include "datamove/frmdatagenerate.h"
#include "datamove/frmnametable.h"

void RegisterDatamoveWindows()
{
    RegisterToolWindow(TToolWindow::Export, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmExp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::ExportDP, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmExpdp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::Import, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmImp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::ImportDP, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmImpdp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::Loader, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmLoader::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::DataGenerate, [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmDataGenerate::ShowWindow(owner, args.Schema, args.ObjectName);
    });
    SetNameTableEditor([](IKxConnectionWindow &owner) { TfrmNameTable::ShowWindow(&owner); });
    // Logons left behind by export or import runs ended by a kill or a crash.
    kxdatamove::RemoveDeadParameterFiles(kxdatamove::PrivateRuntimeFolder());
}
