// The type names a column or a bound value can be given, as the type pick
// lists show them (TkxSession::GetDataType).
#pragma once

#include <QStringList>

class TkxConnection;

// Reads through CatalogRead only, so it can also run without a local wait
// (LoadCatalogAsync).
QStringList ReadDataTypeNames(TkxConnection *connection);
