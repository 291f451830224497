// Opening definition windows by object-type code.
//
// The connection window creates a definition window for an object through
// TfrmObject::OpenObject. The windows live in libraries above this one, so
// each window kind registers its factory here at start-up (the shell calls the
// registration functions of the window libraries). A code whose window has not
// been registered opens nothing and says so in the status line.
#pragma once

#include "core/objecttypes.h"

#include <QString>
#include <functional>

class QWidget;
class IKxConnectionWindow;

// What OpenObject passes to a window's constructor, already mapped from the
// caller's arguments for the code: a partition's table (or index) name, the
// fixed object type of a source window, the oid -1 of packages and types.
struct TObjectWindowArgs
{
    int ObjectType = 0;
    QString Schema;
    QString ObjectName;     // empty: a new object
    int OpenMode = 0;       // TOpenMode
    int DefTopRecord = 0;   // rows the data page reads first
    qint64 OID = -1;        // routines and aggregates
    QString TableName;      // trigger, constraint, rule, policy; a new index's table
};

// Creates the window with the connection window as owner; returns it. Throws
// as the window's constructor does (EAbort when the window was open already).
using TObjectWindowFactory = std::function<QWidget *(IKxConnectionWindow *owner, const TObjectWindowArgs &args)>;

// Registers (or with an empty factory, removes) the window of a kind.
void RegisterObjectWindow(TObjectWindowKind kind, TObjectWindowFactory factory);

// Maps the arguments for the code as the window expects them.
TObjectWindowArgs MapObjectWindowArgs(const TObjectWindowArgs &args);

// Creates the window; every error ends here with no window and no message
// (the window reported its own). A code whose window is not registered yet
// opens nothing and says so in the status line.
QWidget *OpenObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args);

// As OpenObjectWindow, but an object's window that was open already (it
// came to the front) is returned too: the caller goes on in the window the
// user now sees, whichever it is.
QWidget *OpenOrShowObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args);

// As OpenObjectWindow, but the window's errors reach the caller: EAbort when
// the window was open already (it came to the front), any other error of its
// constructor. Commands that stop at such a window use this.
QWidget *CreateObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args);
