#include "mainwindow/filerecord.h"

namespace {

// Lists built from one cache share their strings, so most fields compare by
// pointer.
bool sameString(const QString& a, const QString& b)
{
    return a.constData() == b.constData() || a == b;
}

} // namespace

void registerFileRecordTypes()
{
    qRegisterMetaType<FileRecord>("FileRecord");
    qRegisterMetaType<QList<FileRecord>>("QList<FileRecord>");
}

bool sameRecordText(const FileRecord& a, const FileRecord& b)
{
    return a.index == b.index && a.isLocked == b.isLocked && a.isFile == b.isFile && sameString(a.fullPath, b.fullPath)
        && sameString(a.fileName, b.fileName) && sameString(a.modifyDate, b.modifyDate) && sameString(a.type, b.type)
        && sameString(a.size, b.size);
}

bool sameRecordTexts(const QList<FileRecord>& a, const QList<FileRecord>& b)
{
    if (a.size() != b.size())
        return false;
    // A rebuild that found nothing changed gives its last list again: the
    // same rows, not merely equal ones.
    if (a.isEmpty() || &a.at(0) == &b.at(0))
        return true;
    for (int i = 0; i < a.size(); ++i) {
        if (!sameRecordText(a.at(i), b.at(i)))
            return false;
    }
    return true;
}
