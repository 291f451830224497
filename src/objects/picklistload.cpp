/*
 * Fills a combo box from a queued catalog read, using the load number from Begin to tell the
 * current read from a superseded one.
 */
#include "objects/picklistload.h"

#include "controls/kxcombobox.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "frames/framesupport.h"

void RefillPickListAsync(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection,
                         std::function<QStringList()> read)
{
    const quint64 load = state->Begin(connection);
    LoadCatalogAsync<QStringList>(
        connection, box, std::move(read),
        [state, box, load](QStringList &items) {
            // A superseded read leaves without End, because the state now belongs to the later
            // load.
            if (!state->Current(load))
                return;
            state->End(load);
            kxframes::RefillKeepingText(box, items);
        },
        [state, load](std::exception_ptr error) {
            if (!state->Current(load))
                return;
            // Asked before End, while the state still stands for this load.
            const bool cancelled = state->Cancelled();
            state->End(load);
            if (!cancelled)
                RunShowingErrors([&] { std::rethrow_exception(error); });
        });
}
