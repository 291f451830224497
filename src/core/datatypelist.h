// The type names a column or a bound value can be given, as the type pick
// lists show them: the built-in types, the serial kinds and the interval
// forms, then the types and domains of the other schemas, qualified; each
// also as an array. Names are quoted as the server writes them, so every
// entry can stand in a statement.
#pragma once

#include <QStringList>

class TkxConnection;

// Reads through CatalogRead only, so it can also run without a local wait
// (LoadCatalogAsync).
QStringList ReadDataTypeNames(TkxConnection *connection);
