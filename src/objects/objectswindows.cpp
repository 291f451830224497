#include "objects/objectswindows.h"

#include "objects/frmtrigger.h"

void RegisterObjectsWindows()
{
    RegisterTriggerWindow();
}
