/*
 * Loads the data type names for a grid's pick list in the background, one load at a time, and
 * hands them to the caller's `take`.
 */
#include "frames/typepicklist.h"

#include "controls/kxinplaceeditor.h"
#include "controls/kxstringgrid.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/datatypelist.h"

void ReadTypePickList(TkxLoadState *&state, TkxConnection *connection, TkxStringGrid *grid, int typeCol,
                      std::function<void(const QStringList &)> take)
{
    if (state && state->Running())
        return;
    if (!state)
        state = new TkxLoadState(grid);
    // `state` refers to the caller's variable, so the callback captures a copy of the pointer
    // instead.
    TkxLoadState *loads = state;
    const quint64 load = loads->Begin(connection);
    LoadCatalogAsync<QStringList>(
        connection, grid, [connection] { return ReadDataTypeNames(connection); },
        [loads, load, grid, typeCol, take](QStringList &types) {
            if (!loads->Current(load))
                return;
            loads->End(load);
            take(types);
            TkxInplaceEditor *editor = grid->InplaceEditor();
            // The user may have moved on meanwhile; only an editor still open in the type column
            // is told.
            if (editor && editor->isVisible() && grid->Col() == typeCol)
                editor->ListArrived();
        },
        KxLoadFailure(loads, load));
}
