// Answers the schema selection dialog the way a user picking one schema would.
#pragma once

#include "browser/frmschemaselect.h"

#include <QDialog>
#include <QListWidget>
#include <QString>

namespace kxtest {

// Checks `schema` alone in the dialog's list and accepts it; the dialog's result.
inline int AnswerSchemaSelection(QDialog &d, const QString &schema)
{
    auto &dialog = static_cast<TfrmProject &>(d);
    for (int i = 0; i < dialog.chkUserList()->count(); ++i) {
        QListWidgetItem *item = dialog.chkUserList()->item(i);
        item->setCheckState(item->text() == schema ? Qt::Checked : Qt::Unchecked);
    }
    dialog.accept();
    return int(dialog.result());
}

} // namespace kxtest
