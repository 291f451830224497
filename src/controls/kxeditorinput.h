// TkxEditorInput: what the program's controls keep per editor. Every key
// press and input-method event of the editor passes here first: it is
// recorded while the keyboard macro records, then offered to the open
// completion pop-up (its router returns true when it consumed the event).
// Made on first use as a child of the editor; destroying the editor ends a
// recording and cancels a replay.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>

class QEvent;
class TEditor;
class TkxCodeAssist;
class TkxMacroList;

// The size of an editor's completion pop-up, remembered between openings.
struct TkxCodeAssistExtent
{
    int Width = 256;
    int Height = 150;
    QVector<int> ColumnWidth{125, 90};
};

class TkxEditorInput : public QObject
{
    Q_OBJECT
public:
    static TkxEditorInput *Of(TEditor *editor);
    ~TkxEditorInput() override;

    TkxMacroList *MacroList = nullptr; // not owned
    std::function<bool(QEvent *)> Router;
    QPointer<TkxCodeAssist> CodeAssist;
    TkxCodeAssistExtent CASize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TkxEditorInput(TEditor *editor);
};
