#include "res/resources.h"

#include <QtGlobal>

void quorlInitResources()
{
    Q_INIT_RESOURCE(quorlsafe);
}
