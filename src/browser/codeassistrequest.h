// The answer of a window to its editors' code-assist requests: the request
// (the editor's call with the caret point) runs code assist on the
// connection window's session (without a local wait), default schema and
// server version.
#pragma once

class QWidget;
class TEditor;
class IKxConnectionWindow;

// Makes Owner answer Memo's requests on Connection. A database error of the
// catalog queries goes to the standard exception display; a request after
// the connection window has gone does nothing.
void AttachCodeAssist(TEditor *Memo, IKxConnectionWindow *Connection, QWidget *Owner);
