#pragma once
// The boxes that tell why a judge refused a password.
class QWidget;

// The UI text of a refusing judge result (86, 90, 91, 92).
unsigned int judgeRefusalText(int result);
void showJudgeRefusal(QWidget* parent, int result);
