// The result frame on a page of a statement window's result tabs, found as
// the window holds it: the frame straight on the page of "pagData".
// Header only.
#pragma once

#include "frames/rdata.h"

#include <QString>
#include <QTabWidget>

namespace kxtest {

inline TfraData *resultFrame(const QObject *window, int tab = 0)
{
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pagData"));
    QWidget *page = pages ? pages->widget(tab) : nullptr;
    return page ? page->findChild<TfraData *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace kxtest
