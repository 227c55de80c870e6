#include "ui/common/writefailure.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

namespace {

// Kept beside the text tables, whose numbering stays as it is.
const QString kWriteFailure[3] = {
    QStringLiteral("设置未能保存到设备，\n请检查设备是否可写或已满！"),
    QStringLiteral("設置未能保存到設備，\n請檢查設備是否可寫或已滿！"),
    QStringLiteral("The setting could not be saved to the drive.\nPlease check that it is writable and not full!"),
};

} // namespace

QString writeFailureText(int language)
{
    // Any other value reads as English, as the language accessor does.
    return kWriteFailure[language == LanguageSimplified || language == LanguageTraditional ? language : LanguageEnglish];
}

void showWriteFailure(QWidget* parent)
{
    msgDlg box(parent, writeFailureText(Function::GetLanguage()), MsgWarning);
    box.exec();
}
