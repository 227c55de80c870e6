#pragma once
// Message boxes answered OK and kept for a test's checks.
#include "ui/common/msgdlg.h"

#include <QList>
#include <QStringList>

#include <functional>

// From now until the answer is reset, every box shown lands in boxes
// (emptied first) and is answered OK.
inline void recordMessageBoxes(QList<MessageBoxRecord>* boxes)
{
    boxes->clear();
    setMessageBoxAnswerForTesting([boxes](const MessageBoxRecord& box) {
        *boxes << box;
        return int(MSG_OK);
    });
}

// The texts of the boxes keep accepts (all of them without keep), in order.
inline QStringList messageTexts(const QList<MessageBoxRecord>& boxes,
                                const std::function<bool(const MessageBoxRecord&)>& keep = {})
{
    QStringList texts;
    for (const MessageBoxRecord& box : boxes) {
        if (!keep || keep(box))
            texts << box.text;
    }
    return texts;
}
