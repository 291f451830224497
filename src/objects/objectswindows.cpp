/*
 * Calls the registration functions of the definition windows one after another, then that of the
 * definition scripts, and keeps no state of its own.
 */
#include "objects/objectswindows.h"

#include "objects/definitionscripts.h"
#include "objects/frmaggregate.h"
#include "objects/frmgrant.h"
#include "objects/frmindex.h"
#include "objects/frmpolicy.h"
#include "objects/frmrole.h"
#include "objects/frmseq.h"
#include "objects/frmsource.h"
#include "objects/frmsynonym.h"
#include "objects/frmtbs.h"
#include "objects/frmtrigger.h"

// A further window needs its include above and its call here.
void RegisterObjectsWindows()
{
    RegisterIndexWindow();
    RegisterPolicyWindow();
    RegisterTriggerWindow();
    RegisterSequenceWindow();
    RegisterSourceWindow();
    RegisterAggregateWindow();
    RegisterSynonymWindow();
    RegisterGrantWindow();
    RegisterTablespaceWindow();
    RegisterRoleWindows();
    RegisterDefinitionScripts();
}
