/*
 * Holds one process-wide runner that, while set, replaces QDialog::exec in ExecModal.
 */
#include "platform/rtl/modaldialog.h"

#include <QDialog>

namespace modaldialog {
TkxModalRunner &runner()
{
    // Built on first use, so a static initializer elsewhere can already install a runner.
    static TkxModalRunner installed;
    return installed;
}
} // namespace modaldialog

int ExecModal(QDialog &dialog)
{
    if (modaldialog::runner())
        return modaldialog::runner()(dialog);
    return dialog.exec();
}

TkxModalRunner SetModalRunner(TkxModalRunner runner)
{
    TkxModalRunner previous = std::move(modaldialog::runner());
    modaldialog::runner() = std::move(runner);
    return previous;
}
