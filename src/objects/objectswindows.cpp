#include "objects/objectswindows.h"

#include "objects/definitionscripts.h"
#include "objects/frmindex.h"
#include "objects/frmpolicy.h"
#include "objects/frmtrigger.h"

void RegisterObjectsWindows()
{
    RegisterIndexWindow();
    RegisterPolicyWindow();
    RegisterTriggerWindow();
    RegisterDefinitionScripts();
}
