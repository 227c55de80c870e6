/*
 * Looks up the write-failure text among the program's own texts and shows it in a modal warning
 * box.
 */
#include "ui/common/writefailure.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

QString writeFailureText(int language)
{
    return Function::GetExtraText(TextWriteFailure, language);
}

void showWriteFailure(QWidget* parent)
{
    msgDlg box(parent, writeFailureText(Function::GetLanguage()), MsgWarning);
    box.exec();
}
