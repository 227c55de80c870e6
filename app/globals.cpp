#include "app/function.h"

// The root until start-up sets the drive: never empty and never relative, and
// nothing here reads the environment before main runs.
QString g_Disk = QStringLiteral("/");
