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
    RegisterToolWindow(TToolWindow::Export, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmExp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::ExportDP, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmExpdp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::Import, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmImp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::ImportDP, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmImpdp::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::Loader, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmLoader::Open(owner, args);
    });
    RegisterToolWindow(TToolWindow::DataGenerate, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmDataGenerate::ShowWindow(owner, args.Schema, args.ObjectName);
    });
    SetNameTableEditor([](TfrmObject &owner) { TfrmNameTable::ShowWindow(&owner); });
    // Logons left behind by export or import runs ended by a kill or a crash.
    kxdatamove::RemoveDeadParameterFiles(kxdatamove::PrivateRuntimeFolder());
}
