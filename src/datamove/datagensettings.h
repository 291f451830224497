// The generator's settings file per table without a widget: the mode with its
// fields and every column's rule, as an XML document under DATAGEN in the
// application-data folder, written to a temporary file and renamed into place.
#pragma once

#include "core/backgroundrun.h"
#include "datamove/datagenmodel.h"

#include <QString>
#include <QVector>

#include <optional>

namespace datagen {

// The window's fields kept with the rules.
struct TGenSettings
{
    int Mode = 0;  // 0 normal, 1 child rows of a parent table, 2 update
    QString Count;
    QString MastOwner;
    QString MastTable;
    QString CountFrom;
    QString CountTo;
    QString UpdWhere;

    bool operator==(const TGenSettings &) const = default;
};

// The file of a table: folder + "DATAGEN/" + the table name made a plain file
// name + ".prm"; empty when nothing usable is left of the name.
QString SettingsPath(const QString &appDataDir, const QString &table);

// The file to save (whole, through SaveFileNow or SaveFileAside); none, and
// the reason, when there is no name or its folder cannot be made.
std::optional<TkxFileSave> SettingsFile(const QString &path, const TGenSettings &settings,
                                        const QVector<TColParams> &columns, QString *error = nullptr);

// Reads the file into settings and the columns it names (by exact name; other
// columns keep their rules). False, with nothing changed, when the file is no
// settings document of a known version, or when it cannot be read or is not
// well formed to its end (cut short, for one): then `error` says why. Date-
// times are read as ISO 8601, else in the configured formats.
bool LoadSettings(const QString &path, TGenSettings &settings, QVector<TColParams> &columns,
                  const QString &dateFormat, const QString &timeFormat, QString *error = nullptr);

} // namespace datagen
