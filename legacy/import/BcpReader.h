#pragma once

#include <QList>
#include <QString>

#include "ExportFormat.h"

/// A folder of `bcp ... out` files, one per table (`Lab.txt`; `.dat`, `.bcp` and a `dbo.`
/// prefix accepted), written with -c -C 65001 (UTF-8) or -w (UTF-16 LE): a tab between fields,
/// CR LF after each row, an empty field for NULL and a NUL character for empty text. The
/// columns and their order come from the schema script beside them (any `.sql` file).
class BcpFolder {
  public:
    /// Finds the schema script and the data files; throws ImportError when there is no script.
    explicit BcpFolder(const QString& folder);

    /// Whether `folder` holds data files of this kind.
    static bool holdsDataFiles(const QString& folder);

    /// The schema script's USE and CREATE TABLE statements, then every data file's rows (tables
    /// in the order of the script). A data file of a table the script does not create is not
    /// read (`unknownFiles`). Throws ImportError when a file is cut off or a row has more
    /// fields than its table has columns.
    void read(ExportSink& sink, const ProgressFn& progress = {});

    /// Data files whose table the schema script does not create.
    QStringList unknownFiles() const { return unknown_; }
    /// The table -> data file pairs, for the report.
    QString dataFile(const QString& table) const;

  private:
    QString folder_;
    QStringList scripts_;
    QList<QPair<QString, QString>> files_;  // table (as the file names it), path
    QStringList unknown_;
};
