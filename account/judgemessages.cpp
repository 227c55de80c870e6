#include "account/judgemessages.h"

#include "account/pwdrules.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

unsigned int judgeRefusalText(int result)
{
    switch (result) {
    case PWD_EMPTY:
        return TextPasswordEmpty;
    case PWD_BAD_LENGTH:
        return TextPasswordBadLength;
    case PWD_ILLEGAL_CHAR:
        return TextPasswordIllegal;
    default:
        return TextPasswordWrong;
    }
}

void showJudgeRefusal(QWidget* parent, int result)
{
    msgDlg box(parent, Function::GetUiText(judgeRefusalText(result)), MsgWarning);
    box.exec();
}
