#pragma once
#include <QString>

class QWidget;

// The one warning shown when a value could not be written to the INI, in
// language 0..2 (any other value gives the English text).
QString writeFailureText(int language);

// Shows that warning over parent in the current language; the caller then
// goes no further with the step that needed the write.
void showWriteFailure(QWidget* parent);
