/*
 * Runs catalog queries on a session's connection, with marker names taken from the SQL text
 * itself, and builds name lists from them. WireObjectPicker puts such a list behind a combo box,
 * going through SessionReadObjectNames to SessionReadColumn each time the box drops down.
 */
#include "objects/sessionread.h"

#include "controls/kxcombobox.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "core/sessionqueries.h"
#include "frames/framesupport.h"
#include "platform/db/kxsqlscan.h"

TkxSessionRead::TkxSessionRead(TkxSession &session, const QString &sql, const QStringList &values)
    : CatalogRead(session.Connection(), sql, KxSQLParamNames(sql), values)
{
}

QStringList SessionReadColumn(TkxSession &session, const QString &sql, const QStringList &values)
{
    QStringList column;
    for (TkxSessionRead read(session, sql, values); !read.Eof(); read.Next())
        column << read.Text(0);
    return column;
}

// Names follow the order of kinds and are not merged, so a kind given twice is listed twice.
QStringList SessionReadObjectNames(TkxSession &session, const QString &schema, const QStringList &kinds)
{
    QStringList names;
    for (const QString &kind : kinds) {
        const QString sql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), kind);
        // A kind without a list query lists nothing.
        if (!sql.isEmpty())
            names += SessionReadColumn(session, sql, {KxObjectListSchema(schema)});
    }
    return names;
}

void WireObjectPicker(TkxComboBox *box, TkxSession &session, std::function<QString()> schema,
                      std::function<QStringList()> kinds)
{
    auto *state = new TkxLoadState(box);
    // The handler keeps a plain pointer to the session, which therefore has to outlive the box's
    // use. schema() and kinds() are called at each drop-down, before the read starts, so the read
    // works on their results and does not call back into them.
    box->OnDropDown = [box, state, db = &session, schema = std::move(schema), kinds = std::move(kinds)](TkxComboBox *) {
        RunShowingErrors([&] {
            kxframes::RefillPickList(state, box, db->Connection(), [db, owner = schema(), wanted = kinds()] {
                return SessionReadObjectNames(*db, owner, wanted);
            });
        });
    };
}
