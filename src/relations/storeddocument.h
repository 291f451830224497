// The definition documents of stored tables, views and materialized views,
// for the report builders of the object list: read through the catalog
// readers and script builders the windows use, without building a window.
#pragma once

#include "relations/definitiondocument.h"

#include <exception>
#include <functional>

class IKxConnectionWindow;
class QObject;

namespace defreport {

// The document of the stored table schema.name: header, columns with their
// primary-key positions, the constraints and indexes (never the triggers).
// A table that cannot be read raises EScriptNotBuilt.
TDefinitionDocument StoredTableDocument(IKxConnectionWindow &owner, const QString &schema, const QString &name,
                                        const TReportDefinition &def);
// The document of the stored view or materialized view (objectType) named
// schema.name: header with its script when the definition asks for it, and
// its columns. A view that cannot be read raises EScriptNotBuilt.
TDefinitionDocument StoredViewDocument(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &name,
                                       const TReportDefinition &def);
// The document of the stored table, view or materialized view (objectType)
// without a local wait: the definition read as a catalog load, then the
// cross-reference trees, when the definition's header uses them, through
// kxcross::ReadCrossTreesAsync; the statements go with context as their
// context (Cancel(context) stops them). done runs once, from the event loop,
// with the document or the failure (an object that cannot be read:
// EScriptNotBuilt); never once context has gone.
void ReadStoredDocument(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &name,
                        const TReportDefinition &def, QObject *context,
                        std::function<void(TDefinitionDocument &doc, std::exception_ptr error)> done);

} // namespace defreport
