#pragma once
// Shared by the listing thread tests: an encrypted folder on a temporary
// drive, changed by short scripts.
#include "app/function.h"
#include "mainwindow/filerecord.h"
#include "mainwindow/folderlisting.h"
#include "platform/drive.h"
#include "tests/support/drivefolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>

inline QStringList namesOf(const QList<FileRecord>& records)
{
    QStringList names;
    for (const FileRecord& r : records)
        names << r.fileName;
    return names;
}

inline QList<FileRecord> recordsOf(const QString& folder)
{
    QList<FileRecord> records;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : FolderListing().names(folder)) {
        FileRecord r;
        if (buildFileRecord(entryPath(base, name), records.size(), r))
            records << r;
    }
    return records;
}

inline QList<FileRecord> listAt(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<QList<FileRecord>>();
}

// One encrypted folder on a temporary drive, changed by scripts.
class Folder : public DriveFolder
{
public:
    // "+n" a plain file, "*n" a container, "-n" gone, ">a:b" a rename, "!" the
    // whole folder gone.
    bool apply(const QString& script) const
    {
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString arg = step.mid(1);
            bool ok = true;
            switch (step.at(0).toLatin1()) {
            case '+':
                ok = writeFile(path(arg), "plain text");
                break;
            case '*':
                ok = writeFile(path(arg), QByteArray(8, ' ') + "body");
                break;
            case '-':
                ok = QFile::remove(path(arg));
                break;
            case '>':
                ok = QFile::rename(path(arg.section(':', 0, 0)), path(arg.section(':', 1)));
                break;
            case '!':
                ok = QDir(path()).removeRecursively();
                break;
            default:
                ok = false;
            }
            if (!ok)
                return false;
        }
        return true;
    }
};
