// The connection selector of a tool window (its cmbDBName): lists the open
// connection windows, shows the window's own connection, and moves the window
// to the connection the user chooses. The window belongs to the main window
// (ToolWindowOwner) and closes itself when its connection goes (Refill from
// its DBChange), so that a window moved to another connection does not go
// with the connection it was opened on.
#pragma once

#include <QObject>

#include <functional>

class QComboBox;
class QWidget;
class IKxConnectionWindow;
class TkxForm;

// The owner a switchable tool window is created with: the main window when
// there is one, else the connection window.
QWidget *ToolWindowOwner(IKxConnectionWindow *form);

class TkxConnectionSelector : public QObject
{
    Q_OBJECT

public:
    // Whether a connection window is listed, and the text of its entry.
    using TLists = std::function<bool(IKxConnectionWindow *)>;
    using TText = std::function<QString(IKxConnectionWindow *)>;

    // Paints `combo` in the connections' colours and fills it (Fill).
    // `chosen` runs (its errors shown) when the user picks an entry; it
    // calls Choose() and does what the window does on a change. By default
    // every connection is listed under its identity text.
    TkxConnectionSelector(TkxForm *form, QComboBox *combo, std::function<void()> chosen, TLists lists = {},
                          TText text = {});

    QComboBox *Combo() const { return m_combo; }
    // Refills the entries from the open connection windows and selects the
    // window's own connection; false when it is not among them.
    bool Fill();
    // Binds the window to the selected entry's connection (its queries
    // rebound, the connection display switched); the hint shows the entry.
    // True when the window moved.
    bool Choose();
    // The window's DBChange: refills; when the window's connection has gone
    // the window closes (in a later turn of events) and false is returned.
    bool Refill();

private:
    TkxForm *m_form;
    QComboBox *m_combo;
    TLists m_lists;
    TText m_text;
};
