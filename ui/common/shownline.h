#pragma once
class QWidget;

// On w's first Show event writes one diagnostic line
// "shown <ClassName> <width>x<height>", then stops watching.
void writeShownLineOnFirstShow(QWidget* w);
