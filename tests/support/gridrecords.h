// The record a row of the record grid shows: the grid's model holds only the
// records in view, the first of them the grid's top record.
#pragma once

#include "controls/kxdbgrid.h"
#include "platform/db/kxdataset.h"

#include <QAbstractItemModel>

namespace kxtest {

// The data set record shown in a model row of the grid (-1 when none).
inline int recordOfRow(const TkxDBGridV &grid, int row)
{
    const TkxDataSet *set = grid.DataSet();
    if (!set || !set->Active() || row < 0 || row >= grid.model()->rowCount())
        return -1;
    return grid.TopRecord() + row;
}

} // namespace kxtest
