#pragma once
// The checks every dropped or pasted path goes through before it is handed to
// the task list.
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The UI text of the box that refuses path, or 0 when the path is taken: 61
// for a missing path or one that is no regular file (after following links),
// 63 for a container, 59 for a folder, 102 (with a diagnostic line) for a
// name this process cannot read.
unsigned int intakeRefusal(const QString& path);

// Tests the paths in order. refuse runs for each refused path, with its text,
// before the next path is tested; the accepted paths come back in order.
QVector<QString> acceptedIntakePaths(const QStringList& paths,
                                     const std::function<void(unsigned int textIndex, const QString& path)>& refuse);
