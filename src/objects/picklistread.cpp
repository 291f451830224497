/*
 * Fills a combo box from a queued catalog read and keeps the caller's count of running reads. The
 * count goes up before the read is queued and down once in whichever callback runs, before the
 * list is filled or an error shown.
 */
#include "objects/picklistread.h"

#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "frames/framesupport.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/kxexception.h"

void ReadPickList(QWidget *window, TkxConnection *connection, TkxComboBox *box,
                  std::function<QStringList(TkxConnection *)> read, int &running)
{
    ++running;
    int *count = &running; // a member of the window, which is the context
    LoadCatalogAsync<QStringList>(
        connection, window, [connection, read] { return read(connection); },
        [count, box](QStringList &items) {
            --*count;
            kxframes::RefillKeepingText(box, items);
        },
        [count](std::exception_ptr error) {
            --*count;
            try {
                std::rethrow_exception(error);
            } catch (const EkxDBError &e) {
                // 57014 is PostgreSQL's query_canceled: a stopped read stays silent, unless the
                // connection was lost as well.
                if (e.sqlState() != QLatin1String("57014") || e.isConnectionLost())
                    ShowApplicationException(e);
            } catch (const EAbort &) {
                // the session went with its connection window
            } catch (const std::exception &e) {
                ShowApplicationException(e);
            }
        });
}
