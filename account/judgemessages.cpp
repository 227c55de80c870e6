#include "account/judgemessages.h"

#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

unsigned int judgeRefusalText(int result)
{
    switch (result) {
    case 1:
        return 86;
    case 2:
        return 90;
    case 3:
        return 91;
    default:
        return 92;
    }
}

void showJudgeRefusal(QWidget* parent, int result)
{
    msgDlg box(parent, Function::GetUiText(judgeRefusalText(result)), MsgWarning);
    box.exec();
}
