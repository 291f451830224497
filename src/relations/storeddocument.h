// The definition documents of stored tables, views and materialized views,
// for the report builders of the object list: read through the catalog
// readers and script builders the windows use, without building a window.
#pragma once

#include "relations/definitiondocument.h"

class IKxConnectionWindow;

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

} // namespace defreport
