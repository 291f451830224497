#include "objects/objectswindows.h"

#include "objects/frmindex.h"
#include "objects/frmpolicy.h"

void RegisterObjectsWindows()
{
    RegisterIndexWindow();
    RegisterPolicyWindow();
}
